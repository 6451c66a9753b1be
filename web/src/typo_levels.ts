// The four typo levels, in slider order.
import type { AiMode } from './settings';
import { texts } from './texts';

export interface TypoLevel {
  mode: AiMode;
  label: string;
  engine: string;
  hint: string;
  // Palette name: the fill uses its 500 shade (blue its 600), the label its 600.
  colour: 'green' | 'blue' | 'orange' | 'red';
}

export const TYPO_LEVELS: readonly TypoLevel[] = [
  { mode: 'offline_only', ...texts.typoLevel.offline_only, colour: 'green' },
  { mode: 'ollama_fast', ...texts.typoLevel.ollama_fast, colour: 'blue' },
  { mode: 'ollama_smart', ...texts.typoLevel.ollama_smart, colour: 'orange' },
  { mode: 'gemini_api', ...texts.typoLevel.gemini_api, colour: 'red' },
];

export const LAST_LEVEL = TYPO_LEVELS.length - 1;

// A mode outside the table shows as the first level.
export function levelIndex(mode: string): number {
  return Math.max(0, TYPO_LEVELS.findIndex((level) => level.mode === mode));
}

export function levelOf(mode: string): TypoLevel {
  return TYPO_LEVELS[levelIndex(mode)];
}
