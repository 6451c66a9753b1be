// The main window's frame: the top bar with the theme switch, and the column
// the window's sections are drawn in, top to bottom.
import { currentWindow } from '../../bridge';
import { ThemeSwitch } from '../../controls/ThemeSwitch';
import { useSettingsStore, useThemeOwner } from '../../hooks';
import { texts } from '../../texts';
import { AccessibilityBanner, ErrorBanner, NoTrayBanner, UpdateBanner } from './Banners';
import { Composer } from './Composer';
import { ConsentDialog, CreditsDialog } from './Dialogs';
import { useMainWindowState } from './main_window_state';
import { TabsBox } from './TabsBox';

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
  const state = useMainWindowState(store);
  return (
    <div class="qz-main">
      <header class="qz-main-topbar" {...dragRegion}>
        <ThemeSwitch mode={theme} onPick={pickTheme} />
      </header>
      <main class="qz-main-scroll">
        <div class="qz-main-column">
          <TitleBlock />
          {!state.accessibilityOk && (
            <AccessibilityBanner
              note={state.typingHelpOffNote}
              onOpenSettings={state.openAccessibilitySettings}
              onCheck={state.checkAccessibility}
            />
          )}
          {state.noTrayNoteShown && <NoTrayBanner onQuit={state.quit} onClose={state.closeNoTrayNote} />}
          <UpdateBanner />
          {state.error !== null && <ErrorBanner text={state.error} onClose={() => state.showError(null)} />}
          <Composer
            store={store}
            accessibilityOk={state.accessibilityOk}
            setupWarning={state.setupWarning}
            keymapVisible={state.keymapVisible}
            keymapOpacity={state.keymapOpacity}
            onOpacity={state.changeKeymapOpacity}
            showError={state.showError}
            copiedId={state.copiedId}
            copy={state.copy}
            openAccessibilitySettings={state.openAccessibilitySettings}
            openAiTab={() => state.setTab('ai')}
          />
          <TabsBox store={store} state={state} />
        </div>
      </main>
      {state.consentOpen && (
        <ConsentDialog
          geminiKeyConfigured={store.geminiKey.configured}
          onClose={() => state.setConsentOpen(false)}
          onEnterKey={state.enterGeminiKey}
        />
      )}
      {state.creditsOpen && <CreditsDialog onClose={() => state.setCreditsOpen(false)} />}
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
