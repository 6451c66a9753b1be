// The caps an accelerator text is drawn with: "Cmd+Shift+[" gives ⌘ ⇧ [.
import { texts } from './texts';

const { cmd, ctrl, option, shift } = texts.keyCaps;
const MODIFIER_SYMBOLS: Readonly<Record<string, string>> = {
  cmd,
  super: cmd,
  meta: cmd,
  command: cmd,
  ctrl,
  control: ctrl,
  alt: option,
  option,
  opt: option,
  shift,
};

export function keyCaps(accelerator: string): string[] {
  return accelerator
    .split('+')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '')
    .map((piece) => {
      const word = piece.toLowerCase();
      return Object.hasOwn(MODIFIER_SYMBOLS, word) ? MODIFIER_SYMBOLS[word] : piece.toUpperCase();
    });
}
