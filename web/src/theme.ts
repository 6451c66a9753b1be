// The colour theme: a mode the main window picks and stores, applied by the
// class `dark` on the root element in every view that follows it.
import { THEME_KEY, readStored, writeStored } from './storage';

export type ThemeMode = 'light' | 'dark' | 'system';

export const THEME_CHANGED = 'theme-changed';

const DARK_QUERY = '(prefers-color-scheme: dark)';

export function themeModeFromText(stored: string | null): ThemeMode {
  return stored === 'light' || stored === 'dark' ? stored : 'system';
}

export function readThemeMode(): ThemeMode {
  return themeModeFromText(readStored(THEME_KEY));
}

export function storeThemeMode(mode: ThemeMode): void {
  writeStored(THEME_KEY, mode);
}

export function applyTheme(mode: ThemeMode): void {
  const dark = mode === 'dark' || (mode === 'system' && window.matchMedia(DARK_QUERY).matches);
  document.documentElement.classList.toggle('dark', dark);
}

// Re-applies the current mode whenever the system's colour scheme changes
// while that mode is "system". Gives the function that stops following.
export function followSystemScheme(currentMode: () => ThemeMode): () => void {
  const query = window.matchMedia(DARK_QUERY);
  const onChange = () => {
    if (currentMode() === 'system') applyTheme('system');
  };
  query.addEventListener('change', onChange);
  return () => query.removeEventListener('change', onChange);
}
