// The page's local storage, shared by every window of the program. A read or
// write that fails (storage off, quota, a broken store) is treated as nothing
// stored and nothing written.

export const SETTINGS_KEY = 'dunmarrow_settings_v2';
export const THEME_KEY = 'dunmarrow_theme';

export function readStored(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeStored(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Nothing else to do: the value lives on in the view until the next start.
  }
}
