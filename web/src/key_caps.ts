// The caps an accelerator text is drawn with: "Cmd+Shift+[" gives ⌘ ⇧ [.

const MODIFIER_SYMBOLS: Readonly<Record<string, string>> = {
  cmd: '⌘',
  super: '⌘',
  meta: '⌘',
  command: '⌘',
  ctrl: '⌃',
  control: '⌃',
  alt: '⌥',
  option: '⌥',
  opt: '⌥',
  shift: '⇧',
};

export function keyCaps(accelerator: string): string[] {
  return accelerator
    .split('+')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '')
    .map((piece) => MODIFIER_SYMBOLS[piece.toLowerCase()] ?? piece.toUpperCase());
}
