// Runs inline in the page before its first paint, so that a transparent
// window never flashes the page background and a dark theme never starts light.
import { followsTheme, isSmallView, viewFromSearch } from './page';
import { applyTheme, readThemeMode } from './theme';

const view = viewFromSearch(location.search);
if (isSmallView(view)) {
  document.documentElement.classList.add('hud-mode');
  document.body.classList.add('hud-mode');
}
if (followsTheme(view)) applyTheme(readThemeMode());
