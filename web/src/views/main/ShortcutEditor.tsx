// The shortcut pop-up of the composer's toolbar: the six global shortcuts
// with their key caps; in edit mode a click on a row captures the next
// combination and sends the whole configuration to the native side at once.
// While it captures, the native side lets the global shortcuts go, so a
// combination already in use reaches the page (and is refused as a
// duplicate) instead of running its action.
import type { ComponentType } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { acceleratorOf, isSuperKey } from '../../accelerator';
import { errorText, invoke } from '../../bridge';
import { KeyboardIcon } from '../../controls/icons';
import { useNativeEvent } from '../../hooks';
import { keyCaps } from '../../key_caps';
import { DEFAULT_SHORTCUTS, type ShortcutConfig } from '../../shortcuts';
import { texts } from '../../texts';
import {
  GlobeIcon,
  KeyCapIcon,
  PencilIcon,
  ResetIcon,
  SparklesIcon,
  TextCursorIcon,
  UndoIcon,
  WandIcon,
} from './icons';
import { usePopupClosing } from './popup';

type Action = keyof ShortcutConfig;

const ROWS: { action: Action; Icon: ComponentType }[] = [
  { action: 'fix', Icon: WandIcon },
  { action: 'fix_max', Icon: SparklesIcon },
  { action: 'layout', Icon: GlobeIcon },
  { action: 'highlight_prev', Icon: TextCursorIcon },
  { action: 'undo', Icon: UndoIcon },
  { action: 'keymap', Icon: KeyboardIcon },
];

const ignore = () => undefined;

// Holds the global shortcuts off while a capture runs and the window has
// the keyboard: once the window loses it, the keys cannot reach the capture
// and the shortcuts work again until it comes back. Asked for as the row
// shows that it listens, so no press can come between the two.
function useShortcutsPausedWhile(capturing: boolean) {
  useLayoutEffect(() => {
    if (!capturing) return;
    let paused = false;
    const pause = (on: boolean) => {
      if (paused === on) return;
      paused = on;
      invoke('set_shortcut_capture', { capturing: on }).catch(ignore);
    };
    // The row was just clicked: the window has the keyboard.
    pause(true);
    const onFocus = () => pause(true);
    const onBlur = () => pause(false);
    window.addEventListener('focus', onFocus);
    window.addEventListener('blur', onBlur);
    return () => {
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('blur', onBlur);
      pause(false);
    };
  }, [capturing]);
}

export function ShortcutEditor() {
  const [config, setConfig] = useState<ShortcutConfig>(DEFAULT_SHORTCUTS);
  const [open, setOpen] = useState(false);
  const [editing, setEditing] = useState(false);
  const [capturing, setCapturing] = useState<Action | null>(null);
  const [error, setError] = useState<string | null>(null);
  // The actions whose shortcut another program holds.
  const [refused, setRefused] = useState<readonly string[]>([]);
  const shown = useRef(config);
  shown.current = config;

  useEffect(() => {
    invoke<ShortcutConfig>('get_shortcuts').then(setConfig, ignore);
    invoke<string[]>('get_shortcut_failures').then((actions) => setRefused(actions ?? []), ignore);
  }, []);
  useNativeEvent<ShortcutConfig>('shortcuts-updated', setConfig);
  useNativeEvent<string[]>('shortcut-failures', (actions) => setRefused(actions ?? []));
  useShortcutsPausedWhile(capturing !== null);

  const button = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  usePopupClosing(open, () => {
    setOpen(false);
    setEditing(false);
    setCapturing(null);
    setError(null);
  }, [button, popup]);

  // While capturing, every key press is the capture's, before any other
  // handler, from the moment the row shows that it listens.
  useLayoutEffect(() => {
    if (capturing === null) return;
    // The Super keys held down, by place.
    const supers = new Set<string>();
    const onKey = (event: KeyboardEvent) => {
      event.preventDefault();
      event.stopImmediatePropagation();
      if (event.key === 'Escape') {
        setCapturing(null);
        setError(null);
        return;
      }
      if (isSuperKey(event.code)) supers.add(event.code);
      const { key, code, ctrlKey, altKey, shiftKey } = event;
      const accelerator = acceleratorOf({ key, code, ctrlKey, altKey, shiftKey, metaKey: event.metaKey || supers.size > 0 });
      if (accelerator === null) return;
      setError(null);
      invoke<ShortcutConfig>('update_shortcuts', { config: { ...shown.current, [capturing]: accelerator } }).then(
        (stored) => {
          setConfig(stored);
          setCapturing(null);
        },
        (failure) => {
          setError(errorText(failure));
          setCapturing(null);
        },
      );
    };
    const onKeyUp = (event: KeyboardEvent) => {
      if (isSuperKey(event.code)) supers.delete(event.code);
    };
    const forgetKeys = () => supers.clear();
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('keyup', onKeyUp, true);
    window.addEventListener('blur', forgetKeys);
    return () => {
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('keyup', onKeyUp, true);
      window.removeEventListener('blur', forgetKeys);
    };
  }, [capturing]);

  const words = texts.shortcutEditor;
  const toggleEditing = () => {
    setEditing(!editing);
    setCapturing(null);
    setError(null);
  };
  const reset = () => {
    setError(null);
    setCapturing(null);
    invoke<ShortcutConfig>('reset_shortcuts').then(setConfig, (failure) => setError(errorText(failure)));
  };

  return (
    <div class="qz-popup-anchor">
      <button
        ref={button}
        type="button"
        class={open ? 'qz-pill-button qz-pill-button-open' : 'qz-pill-button'}
        aria-expanded={open}
        title={refused.length > 0 ? words.refusedHint : undefined}
        onClick={() => setOpen(!open)}
      >
        <KeyCapIcon />
        {words.button}
        {refused.length > 0 && <span class="qz-warning-dot qz-shortcut-refused-dot" />}
      </button>
      {open && (
        <div ref={popup} class="qz-popup qz-shortcut-popup">
          <div class="qz-shortcut-head">
            <span class={refused.length > 0 && !editing ? 'qz-shortcut-hint qz-shortcut-hint-refused' : 'qz-shortcut-hint'}>
              {editing ? words.hintEdit : refused.length > 0 ? words.refusedHint : words.hintView}
            </span>
            <span class="qz-shortcut-head-buttons">
              {editing && (
                <button type="button" class="qz-shortcut-reset" title={words.resetTooltip} onClick={reset}>
                  <ResetIcon />
                  {words.reset}
                </button>
              )}
              <button type="button" class="qz-shortcut-edit" onClick={toggleEditing}>
                <PencilIcon />
                {editing ? words.done : words.edit}
              </button>
            </span>
          </div>
          {error !== null && <div class="qz-shortcut-error">{error}</div>}
          {refused.length > 0 && <div class="qz-shortcut-refused-note">{words.refusedNote}</div>}
          {ROWS.map(({ action, Icon }) => (
            <button
              key={action}
              type="button"
              class={
                'qz-shortcut-row' +
                (editing ? ' qz-shortcut-row-editable' : '') +
                (capturing === action ? ' qz-shortcut-row-capturing' : '') +
                (refused.includes(action) ? ' qz-shortcut-row-refused' : '')
              }
              data-action={action}
              title={refused.includes(action) ? words.refusedRow : undefined}
              disabled={!editing}
              onClick={() => {
                setError(null);
                setCapturing(capturing === action ? null : action);
              }}
            >
              <span class="qz-shortcut-icon">
                <Icon />
              </span>
              <span class="qz-shortcut-label">{words.actions[action]}</span>
              {capturing === action ? (
                <span class="qz-shortcut-capture">{words.pressNew}</span>
              ) : (
                <span class="qz-shortcut-caps">
                  {keyCaps(config[action] ?? '').map((cap, i) => (
                    <kbd key={i} class="qz-shortcut-cap">
                      {cap}
                    </kbd>
                  ))}
                </span>
              )}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
