// The floating keyboard's opacity, kept in local storage for every window.
import { readStored, writeStored } from './storage';

export const KEYMAP_OPACITY_KEY = 'dunmarrow_keymap_opacity';
export const DEFAULT_KEYMAP_OPACITY = 0.82;

export function readKeymapOpacity(): number {
  const stored = readStored(KEYMAP_OPACITY_KEY);
  const value = stored === null || stored.trim() === '' ? NaN : Number(stored);
  return value >= 0.2 && value <= 1 ? value : DEFAULT_KEYMAP_OPACITY;
}

export function writeKeymapOpacity(opacity: number): void {
  writeStored(KEYMAP_OPACITY_KEY, String(opacity));
}
