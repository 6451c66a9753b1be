// The caps an accelerator text is drawn with, named as Linux desktops name
// the keys: "Cmd+Shift+[" gives Super, Shift, [.
import { texts } from './texts';

const { cmd, ctrl, option, shift, joiner } = texts.keyCaps;
const MODIFIER_NAMES: Readonly<Record<string, string>> = {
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
      return Object.hasOwn(MODIFIER_NAMES, word) ? MODIFIER_NAMES[word] : piece.toUpperCase();
    });
}

// The same keys in one line of text: "Cmd+Shift+K" gives Super+Shift+K.
export function acceleratorLabel(accelerator: string): string {
  return keyCaps(accelerator).join(joiner);
}
