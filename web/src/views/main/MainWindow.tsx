// The main window's frame: the top bar with the theme switch, and the column
// the window's sections are drawn in, top to bottom.
import { currentWindow } from '../../bridge';
import { LevelSummary } from '../../controls/LevelSummary';
import { ThemeSwitch } from '../../controls/ThemeSwitch';
import { useSettingsStore, useThemeOwner } from '../../hooks';
import { texts } from '../../texts';

const onControl = (event: MouseEvent) => (event.target as Element).closest('button, input, textarea, a') !== null;

// Pressing and dragging here moves the window; a double click maximises it.
const dragRegion = {
  onMouseDown: (event: MouseEvent) => {
    if (event.button === 0 && event.detail === 1 && !onControl(event)) {
      currentWindow.startDragging().catch(() => undefined);
    }
  },
  onDblClick: (event: MouseEvent) => {
    if (!onControl(event)) currentWindow.toggleMaximize().catch(() => undefined);
  },
};

export function MainWindow() {
  const store = useSettingsStore();
  const [theme, pickTheme] = useThemeOwner();
  return (
    <div class="qz-main">
      <header class="qz-main-topbar" {...dragRegion}>
        <ThemeSwitch mode={theme} onPick={pickTheme} />
      </header>
      <main class="qz-main-scroll">
        <div class="qz-main-column">
          <TitleBlock />
          <LevelSummary store={store} />
        </div>
      </main>
    </div>
  );
}

function TitleBlock() {
  return (
    <div class="qz-title-block" {...dragRegion}>
      <div class="qz-title-row">
        <img class="qz-logo" src="/logo.png" alt={texts.productName} draggable={false} />
        <h1 class="qz-title">{texts.productName}</h1>
      </div>
      <p class="qz-tagline">{texts.main.tagline}</p>
    </div>
  );
}
