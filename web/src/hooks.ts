// Preact glue for the bridge, the theme and the settings store. Listeners
// are set up as soon as a view is drawn (layout effects), before the page
// has finished loading, so that no early event is missed.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { emit, listen, setAppTheme } from './bridge';
import { SettingsStore } from './settings_store';
import {
  THEME_CHANGED,
  type ThemeMode,
  applyTheme,
  followSystemScheme,
  readThemeMode,
  storeThemeMode,
  themeModeFromText,
} from './theme';

// Listens to a native event for as long as the component is drawn; the
// handler may change between draws.
export function useNativeEvent<T>(event: string, handler: (payload: T) => void): void {
  const current = useRef(handler);
  current.current = handler;
  useLayoutEffect(() => listen<T>(event, (payload) => current.current(payload)), [event]);
}

// Calls `tick` every `ms` while `active` and the page is shown. A hidden
// window shows nothing the ticks would bring up to date, so it costs no
// wake-ups; shown again, the count starts afresh.
export function useShownInterval(tick: () => void, ms: number, active: boolean): void {
  const current = useRef(tick);
  current.current = tick;
  useLayoutEffect(() => {
    if (!active) return;
    let timer: ReturnType<typeof setInterval> | undefined;
    const arm = () => {
      clearInterval(timer);
      timer = document.hidden ? undefined : setInterval(() => current.current(), ms);
    };
    arm();
    document.addEventListener('visibilitychange', arm);
    return () => {
      clearInterval(timer);
      document.removeEventListener('visibilitychange', arm);
    };
  }, [active, ms]);
}

// One settings store per view, started once and redrawing the view on every change.
export function useSettingsStore(): SettingsStore {
  const [store] = useState(() => new SettingsStore());
  const [, setVersion] = useState(0);
  useLayoutEffect(() => {
    const unwatch = store.watch(() => setVersion((version) => version + 1));
    const stop = store.start();
    return () => {
      unwatch();
      stop();
    };
  }, [store]);
  return store;
}

// The main window owns the theme: it applies, stores and announces the mode
// at start and on every pick, and follows the system while the mode is "system".
export function useThemeOwner(): [ThemeMode, (mode: ThemeMode) => void] {
  const [mode, setMode] = useState<ThemeMode>(readThemeMode);
  const current = useRef(mode);
  current.current = mode;
  useLayoutEffect(() => {
    applyTheme(mode);
    storeThemeMode(mode);
    emit(THEME_CHANGED, mode).catch(() => undefined);
    setAppTheme(mode === 'system' ? null : mode).catch(() => undefined);
  }, [mode]);
  useLayoutEffect(() => followSystemScheme(() => current.current), []);
  return [mode, setMode];
}

// The other themed views apply the stored mode and then whatever the main
// window announces, without storing it.
export function useThemeFollower(): void {
  const current = useRef<ThemeMode>(readThemeMode());
  useLayoutEffect(() => {
    applyTheme(current.current);
    const stopListening = listen<unknown>(THEME_CHANGED, (payload) => {
      current.current = themeModeFromText(typeof payload === 'string' ? payload : null);
      applyTheme(current.current);
    });
    const stopFollowing = followSystemScheme(() => current.current);
    return () => {
      stopListening();
      stopFollowing();
    };
  }, []);
}
