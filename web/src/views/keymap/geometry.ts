// The floating keyboard window's geometry: it keeps the shape of the drawn
// keyboard (760 x 252) between a width of 380 and 1520, and remembers where
// the user left it.
import { readStored, writeStored } from '../../storage';

export const KEYMAP_BOUNDS_KEY = 'dunmarrow_keymap_bounds';
export const REFERENCE_WIDTH = 760;
export const REFERENCE_HEIGHT = 252;
export const MIN_WIDTH = 380;
export const MAX_WIDTH = 1520;

export interface Bounds {
  x: number;
  y: number;
  w: number;
  h: number;
}

export function clampWidth(width: number): number {
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, width));
}

export function heightFor(width: number): number {
  return Math.round((width * REFERENCE_HEIGHT) / REFERENCE_WIDTH);
}

// How much the panel is scaled in a page of that size.
export function panelScale(pageWidth: number, pageHeight: number): number {
  return Math.min(pageWidth / REFERENCE_WIDTH, pageHeight / REFERENCE_HEIGHT);
}

// The width a grip drag asks for: the larger of the horizontal move and the
// vertical one, seen at the keyboard's proportions.
export function gripWidth(startWidth: number, dx: number, dyScreen: number): number {
  const dy = (dyScreen * REFERENCE_WIDTH) / REFERENCE_HEIGHT;
  return clampWidth(Math.abs(dx) >= Math.abs(dy) ? startWidth + dx : startWidth + dy);
}

// A record counts only when all four members are finite numbers.
export function boundsFromText(text: string | null): Bounds | null {
  if (!text) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return null;
  }
  if (!parsed || typeof parsed !== 'object') return null;
  const { x, y, w, h } = parsed as Record<string, unknown>;
  const finite = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value);
  return finite(x) && finite(y) && finite(w) && finite(h) ? { x, y, w, h } : null;
}

export function readBounds(): Bounds | null {
  return boundsFromText(readStored(KEYMAP_BOUNDS_KEY));
}

export function storeBounds(bounds: Bounds): void {
  writeStored(KEYMAP_BOUNDS_KEY, JSON.stringify(bounds));
}
