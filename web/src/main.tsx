// Draws the view the window's address asks for into #root. The inline boot
// script has already set the transparent mode and the theme.
import { type ComponentType, render } from 'preact';
import { type ViewName, viewFromSearch } from './page';
import { Glow } from './views/glow/Glow';
import { HudPill } from './views/hud/HudPill';
import { FloatingKeyboard } from './views/keymap/FloatingKeyboard';
import { MainWindow } from './views/main/MainWindow';
import { QuickPanel } from './views/popover/QuickPanel';
import { SuggestionPill } from './views/suggest/SuggestionPill';

const VIEWS: Record<ViewName, ComponentType> = {
  main: MainWindow,
  popover: QuickPanel,
  keymap: FloatingKeyboard,
  suggest: SuggestionPill,
  hud: HudPill,
  glow: Glow,
};

const View = VIEWS[viewFromSearch(location.search)];
const root = document.getElementById('root');
if (root) render(<View />, root);
