// The composer: a text to fix by hand, its result, and the toolbar with the
// layout and keyboard buttons, the shortcut editor, the typo level, the Auto
// and word-prediction switches and the fix button.
import type { ComponentChildren } from 'preact';
import { useRef, useState } from 'preact/hooks';
import { errorText, invoke } from '../../bridge';
import { CheckIcon, KeyboardIcon } from '../../controls/icons';
import { useMaxWarning } from '../../controls/MaxWarning';
import { TypoLevelSlider } from '../../controls/TypoLevelSlider';
import { autoTooltip, predictionTooltip } from '../../setup_warning';
import type { SettingsStore } from '../../settings_store';
import { texts } from '../../texts';
import { levelOf } from '../../typo_levels';
import { ArrowUpIcon, CopyIcon, GlobeIcon, TextCursorIcon } from './icons';
import { usePopupClosing } from './popup';
import { ShortcutEditor } from './ShortcutEditor';

export interface FixResult {
  original: string;
  fixed: string;
  engine: string;
  latency_ms: number;
}

export const RESULT_COPY_ID = 'result';

export interface ComposerProps {
  store: SettingsStore;
  accessibilityOk: boolean;
  setupWarning: string | null;
  keymapVisible: boolean;
  keymapOpacity: number;
  onOpacity: (opacity: number) => void;
  showError: (text: string | null) => void;
  copiedId: string | null;
  copy: (text: string, id: string) => void;
  openAccessibilitySettings: () => void;
  openAiTab: () => void;
}

export function Composer(props: ComposerProps) {
  const { store } = props;
  const settings = store.settings;
  const [inputText, setInputText] = useState('');
  // The last answer with the text it was made from: it shows only under
  // that text, so a failed fix of another text leaves no stale result.
  const [lastFix, setLastFix] = useState<{ text: string; result: FixResult } | null>(null);
  const fixResult = lastFix !== null && lastFix.text === inputText ? lastFix.result : null;
  const [isFixing, setIsFixing] = useState(false);
  // The state above is drawn later; this guards a second start in between.
  const running = useRef(false);
  const blank = inputText.trim() === '';
  const level = levelOf(settings.ai_mode);

  const fix = async (layoutOnly: boolean) => {
    if (running.current || blank) return;
    running.current = true;
    setIsFixing(true);
    props.showError(null);
    const text = inputText;
    try {
      setLastFix({ text, result: await invoke<FixResult>('fix_text', { text, instantLayoutOnly: layoutOnly }) });
    } catch (error) {
      props.showError(errorText(error));
    } finally {
      running.current = false;
      setIsFixing(false);
    }
  };

  const words = texts.composer;
  return (
    <div class="qz-ai-composer">
      <div class="qz-composer">
        <textarea
          class="qz-composer-input"
          rows={2}
          placeholder={words.placeholder}
          value={inputText}
          onInput={(event) => setInputText(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && (event.metaKey || event.ctrlKey)) {
              event.preventDefault();
              void fix(false);
            }
          }}
        />
        {fixResult && (
          <div class="qz-result">
            <div class="qz-result-head">
              <span class="qz-result-engine">
                {`${fixResult.engine}${words.resultSeparator}${fixResult.latency_ms}${words.msSuffix}`}
              </span>
              <CopyButton copied={props.copiedId === RESULT_COPY_ID} onCopy={() => props.copy(fixResult.fixed, RESULT_COPY_ID)} />
            </div>
            <div class="qz-result-text">{fixResult.fixed}</div>
          </div>
        )}
        <div class="qz-toolbar">
          <div class="qz-toolbar-group">
            {!props.accessibilityOk && (
              <button
                type="button"
                class="qz-round-button"
                title={words.accessibilityTooltip}
                aria-label={words.accessibilityTooltip}
                onClick={props.openAccessibilitySettings}
              >
                <span class="qz-pulse-dot" />
              </button>
            )}
            <button
              type="button"
              class="qz-round-button qz-layout-button"
              title={words.layoutTooltip}
              aria-label={words.layoutTooltip}
              disabled={isFixing || blank}
              onClick={() => void fix(true)}
            >
              <GlobeIcon />
            </button>
            <button
              type="button"
              class={props.keymapVisible ? 'qz-round-button qz-keyboard-on' : 'qz-round-button'}
              title={words.keyboardTooltip}
              aria-label={words.keyboardTooltip}
              aria-pressed={props.keymapVisible}
              onClick={() => invoke('toggle_keymap').catch(() => undefined)}
            >
              <KeyboardIcon />
            </button>
            <ShortcutEditor />
          </div>
          <div class="qz-toolbar-group">
            <LevelChip store={store} setupWarning={props.setupWarning} openAiTab={props.openAiTab} />
            <Switch on={settings.auto_fix_on_space} tooltip={autoTooltip(settings)} label={words.auto}
              onClick={() => store.updateSettings({ auto_fix_on_space: !settings.auto_fix_on_space })} />
            <Switch on={settings.ghost_text_enabled} tooltip={predictionTooltip(settings)} label={words.prediction}
              icon={<TextCursorIcon />}
              onClick={() => store.updateSettings({ ghost_text_enabled: !settings.ghost_text_enabled })} />
            <button
              type="button"
              class={`qz-fix-button qz-fix-${level.colour}`}
              title={words.fixTooltip}
              aria-label={words.fixName}
              disabled={isFixing || blank}
              onClick={() => void fix(false)}
            >
              {isFixing ? <span class="qz-fix-spinner" /> : <ArrowUpIcon />}
            </button>
          </div>
        </div>
        {props.keymapVisible && (
          <div class="qz-opacity-row">
            <span>{words.opacity}</span>
            <input
              class="qz-opacity-slider"
              type="range"
              min={20}
              max={100}
              value={Math.round(props.keymapOpacity * 100)}
              aria-label={words.opacity}
              onInput={(event) => props.onOpacity(Number(event.currentTarget.value) / 100)}
            />
            <span class="qz-opacity-value">{`${Math.round(props.keymapOpacity * 100)}%`}</span>
          </div>
        )}
      </div>
    </div>
  );
}

export function CopyButton({ copied, onCopy }: { copied: boolean; onCopy: () => void }) {
  return (
    <button type="button" class={copied ? 'qz-copy qz-copy-done' : 'qz-copy'} onClick={onCopy}>
      {copied ? <CheckIcon /> : <CopyIcon />}
      {copied ? texts.composer.copied : texts.composer.copy}
    </button>
  );
}

function Switch(props: { on: boolean; tooltip: string; label: string; icon?: ComponentChildren; onClick: () => void }) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={props.on}
      class={props.on ? 'qz-switch qz-switch-on' : 'qz-switch'}
      title={props.tooltip}
      onClick={props.onClick}
    >
      {props.icon}
      <span class="qz-switch-label">{props.label}</span>
      <span class="qz-switch-track">
        <span class="qz-switch-knob" />
      </span>
    </button>
  );
}

function LevelChip({ store, setupWarning, openAiTab }: { store: SettingsStore; setupWarning: string | null; openAiTab: () => void }) {
  const [open, setOpen] = useState(false);
  const chip = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  usePopupClosing(open, () => setOpen(false), [chip, popup]);
  const mode = store.settings.ai_mode;
  const level = levelOf(mode);
  const { chooseMode, dialog } = useMaxWarning(mode, (changes) => store.updateSettings(changes), false);
  const toAiTab = () => {
    setOpen(false);
    openAiTab();
  };
  return (
    <div class="qz-popup-anchor qz-level-anchor">
      <button
        ref={chip}
        type="button"
        class={open ? 'qz-level-chip qz-level-chip-open' : 'qz-level-chip'}
        title={`${texts.composer.levelTooltip}${level.label} (${level.engine})`}
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span class="qz-level-chip-text">
          <span class="qz-level-chip-title">{texts.typoLevel.title}</span>
          <span class={`qz-level-chip-label qz-text-${level.colour}`}>{level.label}</span>
        </span>
        {setupWarning && <span class="qz-warning-dot" />}
      </button>
      {open && (
        <div ref={popup} class="qz-popup qz-level-popup">
          <div class="qz-level-popup-head">
            <div class="qz-level-popup-title">{texts.typoLevel.title}</div>
            <div class={`qz-level-popup-label qz-text-${level.colour}`}>{level.label}</div>
            <button type="button" class="qz-level-popup-engine" onClick={toAiTab}>
              {`${level.engine} ›`}
            </button>
          </div>
          <TypoLevelSlider mode={mode} onChoose={chooseMode} />
          <div class="qz-level-popup-hint">{level.hint}</div>
          {setupWarning && (
            <button type="button" class="qz-setup-button" onClick={toAiTab}>
              {setupWarning + texts.composer.setupAction}
            </button>
          )}
        </div>
      )}
      {dialog}
    </div>
  );
}
