// How a suggestion is drawn against what the user has typed: the typed part
// grey, the offered part dark, without ever drawing a Thai mark apart from
// its base character.

const isMark = (codePoint: string): boolean => codePoint === '\u0E33' || /^\p{M}$/u.test(codePoint);

export interface DisplaySplit {
  grey: string;
  dark: string;
}

export function displaySplit(typed: string, offered: string): DisplaySplit {
  const first = offered.codePointAt(0);
  if (first === undefined || !isMark(String.fromCodePoint(first))) return { grey: typed, dark: offered };
  const points = Array.from(typed);
  let r = points.length;
  while (r > 0 && isMark(points[r - 1])) r -= 1;
  r = Math.max(0, r - 1);
  return { grey: points.slice(0, r).join(''), dark: points.slice(r).join('') + offered };
}
