// The floating keyboard's keys: the physical US keys in their four rows, each
// typing what the engine's key map gives for its unshifted and shifted character.
import keyMap from 'engine:key-map';

export interface Key {
  label: string;
  plain: string;
  shifted: string;
  homing: boolean;
}

// Each row as pairs of the key's unshifted and shifted US character.
const ROWS: readonly string[][] = [
  ['`~', '1!', '2@', '3#', '4$', '5%', '6^', '7&', '8*', '9(', '0)', '-_', '=+'],
  ['qQ', 'wW', 'eE', 'rR', 'tT', 'yY', 'uU', 'iI', 'oO', 'pP', '[{', ']}', '\\|'],
  ['aA', 'sS', 'dD', 'fF', 'gG', 'hH', 'jJ', 'kK', 'lL', ';:', `'"`],
  ['zZ', 'xX', 'cC', 'vV', 'bB', 'nN', 'mM', ',<', '.>', '/?'],
];

const HOMING = ['f', 'j'];

function thai(us: string): string {
  const typed = keyMap[us];
  if (typed === undefined) throw new Error(`the key map has no ${us}`);
  return typed;
}

export const KEY_ROWS: readonly Key[][] = ROWS.map((row) =>
  row.map(([us, usShifted]) => ({
    label: us.toUpperCase(),
    plain: thai(us),
    shifted: thai(usShifted),
    homing: HOMING.includes(us),
  })),
);
