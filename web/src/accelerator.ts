// The accelerator text a key press makes, taken from the key's physical
// position so that a combination pressed in the Thai layout still names its
// Latin key: Cmd and Shift with the key F give "Cmd+Shift+F".

export interface KeyPress {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

const MODIFIER_KEYS: readonly string[] = ['Meta', 'Super', 'OS', 'Hyper', 'Shift', 'Control', 'Alt'];

// The Super key by its place. The desktop's web engine reports it only as a
// key of its own (key "Super", code "OSLeft") and never as held with the
// next key, so whoever reads combinations keeps track of it.
export function isSuperKey(code: string): boolean {
  return /^(OS|Meta)(Left|Right)$/.test(code);
}

const PUNCTUATION: Readonly<Record<string, string>> = {
  BracketLeft: '[',
  BracketRight: ']',
  Semicolon: ';',
  Quote: "'",
  Comma: ',',
  Period: '.',
  Slash: '/',
  Backslash: '\\',
  Minus: '-',
  Equal: '=',
  Backquote: '`',
  Space: 'Space',
};

function keyName(code: string): string | null {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  if (/^F([1-9]|1[0-2])$/.test(code)) return code;
  return Object.hasOwn(PUNCTUATION, code) ? PUNCTUATION[code] : null;
}

// Null for a press that cannot be a global shortcut: a modifier alone, no
// Cmd, Ctrl or Alt held, or a key outside the list.
export function acceleratorOf(press: KeyPress): string | null {
  if (MODIFIER_KEYS.includes(press.key)) return null;
  if (!press.metaKey && !press.ctrlKey && !press.altKey) return null;
  const key = keyName(press.code);
  if (key === null) return null;
  const parts: string[] = [];
  if (press.metaKey) parts.push('Cmd');
  if (press.ctrlKey) parts.push('Ctrl');
  if (press.altKey) parts.push('Alt');
  if (press.shiftKey) parts.push('Shift');
  parts.push(key);
  return parts.join('+');
}
