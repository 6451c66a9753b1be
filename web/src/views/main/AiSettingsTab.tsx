// The tab "ตั้งค่า AI": the typo level, the chat-language switch, and what
// the chosen level needs set up (the Gemini key, or the local model server).
import { useMaxWarning } from '../../controls/MaxWarning';
import { TypoLevelSlider } from '../../controls/TypoLevelSlider';
import type { SettingsStore } from '../../settings_store';
import { texts } from '../../texts';
import { TYPO_LEVELS, levelOf } from '../../typo_levels';
import { GeminiPanel } from './GeminiPanel';
import { LocalModelPanel } from './LocalModelPanel';
import type { MainWindowState } from './main_window_state';

export function AiSettingsTab({ store, state }: { store: SettingsStore; state: MainWindowState }) {
  const mode = store.settings.ai_mode;
  const showGemini = mode === 'gemini_api' || (state.geminiSetupForced && !store.geminiKey.configured);
  return (
    <div class="qz-tab-panel qz-ai-tab" role="tabpanel">
      <TypoLevelCard store={store} />
      <ChatSlangCard store={store} />
      {mode === 'offline_only' && <p class="qz-low-note">{texts.aiSettings.lowNote}</p>}
      {showGemini && <GeminiPanel store={store} />}
      {(mode === 'ollama_fast' || mode === 'ollama_smart') && <LocalModelPanel mode={mode} localModel={state.localModel} />}
      <button type="button" class="qz-credits-link" onClick={() => state.setCreditsOpen(true)}>
        {texts.tabs.credits}
      </button>
    </div>
  );
}

function TypoLevelCard({ store }: { store: SettingsStore }) {
  const mode = store.settings.ai_mode;
  const level = levelOf(mode);
  const { chooseMode, dialog } = useMaxWarning(mode, (changes) => store.updateSettings(changes), false);
  return (
    <section class="qz-card qz-level-card">
      <div class="qz-level-card-head">
        <span class="qz-card-title">{texts.typoLevel.title}</span>
        <span class="qz-level-card-level">
          <span class={`qz-level-card-label qz-text-${level.colour}`}>{level.label}</span>
          <span class="qz-level-card-engine">{texts.aiSettings.levelSeparator + level.engine}</span>
        </span>
      </div>
      <TypoLevelSlider mode={mode} onChoose={chooseMode} />
      <div class="qz-level-card-stops">
        {TYPO_LEVELS.map((stop) => (
          <span key={stop.mode}>{stop.label}</span>
        ))}
      </div>
      <div class="qz-level-card-hint">{level.hint}</div>
      {dialog}
    </section>
  );
}

function ChatSlangCard({ store }: { store: SettingsStore }) {
  const on = store.settings.preserve_chat_slang;
  const words = texts.aiSettings;
  return (
    <section class="qz-card qz-slang-card">
      <div class="qz-slang-text">
        <div class="qz-card-title">{words.chatSlang}</div>
        <div class="qz-slang-description">{on ? words.chatSlangOn : words.chatSlangOff}</div>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={on}
        aria-label={words.chatSlang}
        class={on ? 'qz-big-switch qz-big-switch-on' : 'qz-big-switch'}
        onClick={() => void store.updateSettings({ preserve_chat_slang: !on })}
      >
        <span class="qz-big-switch-knob" />
      </button>
    </section>
  );
}
