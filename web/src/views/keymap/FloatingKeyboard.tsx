// The floating Thai keyboard: its keys type into the application that has the
// focus through `keymap_type`; the view moves, resizes and remembers its own
// window and sets the keyboard's opacity.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { currentWindow, invoke } from '../../bridge';
import { useNativeEvent, useThemeFollower } from '../../hooks';
import { writeKeymapOpacity } from '../../keymap_opacity';
import { texts } from '../../texts';
import { clampWidth, gripWidth, heightFor, panelScale, readBounds, storeBounds } from './geometry';
import { type Key, KEY_ROWS } from './key_table';
import { isMarkOnly, markDisplaySize, markImage } from './mark_image';

interface KeymapState {
  visible: boolean;
  shifted: boolean;
  opacity: number;
}

const BOUNDS_DEBOUNCE_MS = 300;
const FACE = { size: 15, weight: 600 };
const CORNER = { size: 10, weight: 400 };

const ignore = () => undefined;

function stateFrom(payload: unknown, current: KeymapState): KeymapState {
  if (!payload || typeof payload !== 'object') return current;
  const given = payload as Partial<KeymapState>;
  return {
    visible: Boolean(given.visible),
    shifted: Boolean(given.shifted),
    opacity: typeof given.opacity === 'number' ? given.opacity : current.opacity,
  };
}

// Acts on the press of the primary button, not its release, and keeps the
// focus where it is.
const onPrimaryPress = (action: () => void) => (event: PointerEvent) => {
  if (event.button !== 0) return;
  event.preventDefault();
  action();
};

export function FloatingKeyboard() {
  useThemeFollower();
  const [state, setState] = useState<KeymapState>({ visible: false, shifted: false, opacity: 0.82 });
  const [latched, setLatched] = useState(false);
  const scale = usePanelScale();
  useWindowBounds();

  // The answer may leave before the keyboard is shown and arrive after the
  // news of it: once a state came as news, the answer is older than it.
  const heard = useRef(false);
  useEffect(() => {
    invoke<unknown>('get_keymap_state').then((answer) => {
      if (!heard.current) setState((current) => stateFrom(answer, current));
    }, ignore);
  }, []);
  useNativeEvent<unknown>('keymap-state', (payload) => {
    heard.current = true;
    setState((current) => stateFrom(payload, current));
  });

  const shiftLayer = state.shifted || latched;
  const typeKey = (key: Key) => {
    invoke('keymap_type', { text: shiftLayer ? key.shifted : key.plain }).catch(ignore);
    setLatched(false);
  };
  const changeOpacity = (percent: number) => {
    const opacity = percent / 100;
    setState((current) => ({ ...current, opacity }));
    writeKeymapOpacity(opacity);
    invoke('set_keymap_opacity', { opacity }).catch(ignore);
  };
  const words = texts.keymap;

  return (
    <div class="qz-kb-page">
      <div class="qz-kb-scaler" style={{ transform: `scale(${scale})` }}>
        <div
          class={state.visible ? 'qz-kb-panel qz-kb-visible' : 'qz-kb-panel'}
          aria-hidden={state.visible ? undefined : 'true'}
          style={{ '--qz-kb-opacity': state.opacity }}
          onPointerDown={(event) => {
            if (state.visible && event.button === 0 && !(event.target as Element).closest('[data-kb-control]')) {
              currentWindow.startDragging().catch(ignore);
            }
          }}
        >
          <div class="qz-kb-header">
            <span class="qz-kb-product">{texts.productName}</span>
            <span class={shiftLayer ? 'qz-kb-badge qz-kb-badge-on' : 'qz-kb-badge'}>
              {words.shiftBadge + (shiftLayer ? words.on : words.off)}
            </span>
            <span class="qz-kb-spacer" />
            <label class="qz-kb-opacity" data-kb-control>
              <span title={words.opacityTooltip}>{words.opacity}</span>
              <input
                type="range"
                min={20}
                max={100}
                step={1}
                value={Math.round(state.opacity * 100)}
                onInput={(event) => changeOpacity(Number(event.currentTarget.value))}
              />
              <span class="qz-kb-opacity-value">{`${Math.round(state.opacity * 100)}%`}</span>
            </label>
            <span class="qz-kb-shortcut">{words.shortcut}</span>
            <button
              type="button"
              class="qz-kb-close"
              tabIndex={-1}
              title={words.closeTooltip}
              aria-label={words.close}
              data-kb-control
              onPointerDown={onPrimaryPress(() => invoke('toggle_keymap').catch(ignore))}
            >
              <CloseIcon />
            </button>
          </div>
          {KEY_ROWS.map((row, index) => (
            <div key={index} class={`qz-kb-row qz-kb-row-${index + 1}`}>
              {index === 3 && <ShiftKey on={shiftLayer} onPress={() => setLatched((on) => !on)} />}
              {row.map((key) => (
                <KeyButton key={key.label} keyCap={key} shiftLayer={shiftLayer} onPress={() => typeKey(key)} />
              ))}
              {index === 3 && <ShiftKey on={shiftLayer} onPress={() => setLatched((on) => !on)} />}
            </div>
          ))}
        </div>
      </div>
      {state.visible && <ResizeGrip />}
    </div>
  );
}

function KeyButton({ keyCap, shiftLayer, onPress }: { keyCap: Key; shiftLayer: boolean; onPress: () => void }) {
  const face = shiftLayer ? keyCap.shifted : keyCap.plain;
  const other = shiftLayer ? keyCap.plain : keyCap.shifted;
  return (
    <button
      type="button"
      class={shiftLayer ? 'qz-kb-key qz-kb-key-shift' : 'qz-kb-key'}
      tabIndex={-1}
      data-kb-control
      data-key={keyCap.label}
      onPointerDown={onPrimaryPress(onPress)}
    >
      <span class="qz-kb-key-top">
        <span class="qz-kb-key-label">{keyCap.label}</span>
        <span class="qz-kb-key-other">
          <KeyChar text={other} {...CORNER} />
        </span>
      </span>
      <span class="qz-kb-key-face">
        <KeyChar text={face} {...FACE} />
      </span>
      {keyCap.homing && <span class="qz-kb-homing" />}
    </button>
  );
}

function ShiftKey({ on, onPress }: { on: boolean; onPress: () => void }) {
  return (
    <button
      type="button"
      class={on ? 'qz-kb-shift qz-kb-shift-on' : 'qz-kb-shift'}
      tabIndex={-1}
      data-kb-control
      onPointerDown={onPrimaryPress(onPress)}
    >
      {texts.keymap.shiftKey}
    </button>
  );
}

// A mark alone is drawn as its cut-out in the text colour; all else as text.
function KeyChar({ text, size, weight }: { text: string; size: number; weight: number }) {
  const image = isMarkOnly(text) ? markImage(text, weight, getComputedStyle(document.body).fontFamily) : null;
  if (!image) return <>{text}</>;
  const { width, height } = markDisplaySize(image, text, size);
  return (
    <span
      class="qz-kb-mark"
      role="img"
      aria-label={text}
      style={{ width: `${width}px`, height: `${height}px`, '--qz-kb-mark': `url("${image.url}")` }}
    />
  );
}

function CloseIcon() {
  return (
    <svg class="qz-icon" width={12} height={12} viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width={2.5} stroke-linecap="round" aria-hidden="true">
      <path d="M6 6l12 12M18 6 6 18" />
    </svg>
  );
}

// The panel keeps the keyboard's proportions at any window size.
function usePanelScale(): number {
  const measure = () => panelScale(window.innerWidth, window.innerHeight);
  const [scale, setScale] = useState(measure);
  useEffect(() => {
    let frame = 0;
    const onResize = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = 0;
        setScale(measure());
      });
    };
    window.addEventListener('resize', onResize);
    return () => {
      window.removeEventListener('resize', onResize);
      cancelAnimationFrame(frame);
    };
  }, []);
  return scale;
}

// Puts the window where the user left it, and remembers each new place and
// size once the window has stopped changing.
function useWindowBounds(): void {
  useLayoutEffect(() => {
    const bounds = readBounds();
    if (bounds) {
      const width = clampWidth(bounds.w);
      currentWindow
        .setSize(width, heightFor(width))
        .catch(ignore)
        .then(() => currentWindow.setPosition(bounds.x, bounds.y))
        .catch(ignore);
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    const remember = async () => {
      try {
        const [scale, position, size] = await Promise.all([
          currentWindow.scaleFactor(),
          currentWindow.outerPosition(),
          currentWindow.innerSize(),
        ]);
        storeBounds({ x: position.x / scale, y: position.y / scale, w: size.width / scale, h: size.height / scale });
      } catch {
        // The next change tries again.
      }
    };
    const changed = () => {
      clearTimeout(timer);
      timer = setTimeout(remember, BOUNDS_DEBOUNCE_MS);
    };
    const stopMoved = currentWindow.onMoved(changed);
    const stopResized = currentWindow.onResized(changed);
    return () => {
      clearTimeout(timer);
      stopMoved();
      stopResized();
    };
  }, []);
}

function ResizeGrip() {
  const drag = useRef<{ x: number; y: number; width: number; frame: number; wanted: number } | null>(null);
  useEffect(() => () => cancelAnimationFrame(drag.current?.frame ?? 0), []);
  const end = () => {
    if (drag.current) cancelAnimationFrame(drag.current.frame);
    drag.current = null;
  };
  return (
    <div
      class="qz-kb-grip"
      title={texts.keymap.grip}
      data-kb-control
      onPointerDown={(event) => {
        if (event.button !== 0) return;
        event.preventDefault();
        event.stopPropagation();
        event.currentTarget.setPointerCapture(event.pointerId);
        drag.current = { x: event.screenX, y: event.screenY, width: window.innerWidth, frame: 0, wanted: window.innerWidth };
      }}
      onPointerMove={(event) => {
        const current = drag.current;
        if (!current) return;
        current.wanted = gripWidth(current.width, event.screenX - current.x, event.screenY - current.y);
        if (current.frame) return;
        current.frame = requestAnimationFrame(() => {
          current.frame = 0;
          const width = Math.round(current.wanted);
          currentWindow.setSize(width, heightFor(current.wanted)).catch(ignore);
        });
      }}
      onPointerUp={end}
      onPointerCancel={end}
    >
      <svg width={20} height={20} viewBox="0 0 20 20" aria-hidden="true">
        <path d="M15 9 9 15M15 13l-2 2" stroke="currentColor" stroke-width={1.5} stroke-linecap="round" />
      </svg>
    </div>
  );
}
