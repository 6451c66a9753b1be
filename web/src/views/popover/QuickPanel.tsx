// The panel under the tray icon: switches for Auto Space, word prediction
// and the floating keyboard, the typo level, and the way to the main window
// or out of the program.
import { type ComponentChildren, Fragment } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { invoke } from '../../bridge';
import { BoltIcon, KeyboardIcon, TextCursorFieldIcon } from '../../controls/icons';
import { useMaxWarning } from '../../controls/MaxWarning';
import { TypoLevelSlider } from '../../controls/TypoLevelSlider';
import { useNativeEvent, useSettingsStore, useThemeFollower } from '../../hooks';
import { acceleratorLabel } from '../../key_caps';
import { DEFAULT_SHORTCUTS, type ShortcutConfig } from '../../shortcuts';
import { texts } from '../../texts';
import { levelOf } from '../../typo_levels';

interface KeymapVisibility {
  visible: boolean;
}

const ignore = () => undefined;

export function QuickPanel() {
  useThemeFollower();
  const store = useSettingsStore();
  const settings = store.settings;
  const [keyboardShown, setKeyboardShown] = useState(false);
  const [shortcuts, setShortcuts] = useState<ShortcutConfig>(DEFAULT_SHORTCUTS);

  useEffect(() => {
    invoke<KeymapVisibility>('get_keymap_state').then((state) => setKeyboardShown(Boolean(state?.visible)), ignore);
    invoke<ShortcutConfig>('get_shortcuts').then(setShortcuts, ignore);
  }, []);
  useNativeEvent<KeymapVisibility>('keymap-state', (state) => setKeyboardShown(Boolean(state?.visible)));
  useNativeEvent<ShortcutConfig>('shortcuts-updated', setShortcuts);

  const level = levelOf(settings.ai_mode);
  const { chooseMode, dialog } = useMaxWarning(settings.ai_mode, (changes) => store.updateSettings(changes), true);
  const words = texts.quickPanel;

  return (
    <div class="qz-panel">
      <div class="qz-panel-card">
        <div class="qz-panel-tiles">
          <Tile
            on={settings.auto_fix_on_space}
            icon={<BoltIcon />}
            label={words.auto}
            state={settings.auto_fix_on_space ? words.on : words.off}
            onClick={() => store.updateSettings({ auto_fix_on_space: !settings.auto_fix_on_space })}
          />
          <Tile
            on={settings.ghost_text_enabled}
            icon={<TextCursorFieldIcon />}
            label={words.prediction}
            tooltip={words.predictionTooltip}
            state={settings.ghost_text_enabled ? words.on : words.off}
            onClick={() => store.updateSettings({ ghost_text_enabled: !settings.ghost_text_enabled })}
          />
          <Tile
            on={keyboardShown}
            icon={<KeyboardIcon />}
            label={words.keyboard}
            state={keyboardShown ? words.shown : words.hidden}
            keys={acceleratorLabel(shortcuts.keymap ?? '')}
            onClick={() => invoke('toggle_keymap').catch(ignore)}
          />
        </div>
        <div class="qz-panel-level">
          <div class="qz-panel-level-line">
            <span class="qz-panel-level-title">{texts.typoLevel.title}</span>
            <span class={`qz-panel-level-name qz-text-${level.colour}`}>
              {level.label + texts.separator + level.engine}
            </span>
          </div>
          <TypoLevelSlider mode={settings.ai_mode} onChoose={chooseMode} />
        </div>
        <div class="qz-panel-actions">
          <button type="button" class="qz-panel-open" onClick={() => invoke('show_main_window').catch(ignore)}>
            {words.openMain}
          </button>
          <button type="button" class="qz-panel-quit" onClick={() => invoke('quit_app').catch(ignore)}>
            {words.quit}
          </button>
        </div>
      </div>
      {dialog}
    </div>
  );
}

function Tile(props: {
  on: boolean;
  icon: ComponentChildren;
  label: string;
  tooltip?: string;
  state: string;
  // A combination under the state, on a line of its own: whole at any width,
  // it wraps after a "+" rather than being cut.
  keys?: string;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      class={props.on ? 'qz-tile qz-tile-on' : 'qz-tile'}
      aria-pressed={props.on}
      title={props.tooltip}
      onClick={props.onClick}
    >
      <span class="qz-tile-head">
        {props.icon}
        <span class="qz-tile-label">{props.label}</span>
        <span class="qz-tile-dot" />
      </span>
      <span class="qz-tile-state">{props.state}</span>
      {props.keys !== undefined && (
        <span class="qz-tile-keys">
          {props.keys.split(texts.keyCaps.joiner).map((key, i) => (
            <Fragment key={i}>
              {i > 0 && texts.keyCaps.joiner}
              {i > 0 && <wbr />}
              {key}
            </Fragment>
          ))}
        </span>
      )}
    </button>
  );
}
