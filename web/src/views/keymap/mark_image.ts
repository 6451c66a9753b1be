// Thai marks alone (a tone mark, a vowel above or below) render badly or as a
// dotted circle without a letter to sit on. They are drawn on the letter "อ",
// the letter is cut away, and what is left serves as a mask in the key's colour.

export interface MarkImage {
  url: string;
  width: number;
  height: number;
}

const CANVAS = 128;
const FONT_PX = 64;
const BASE_LETTER = 'อ';
const ORIGIN = { x: 32, y: 80 };
const VISIBLE_ALPHA = 24;
const SARA_AM = '\u0E33';

export function isMarkOnly(text: string): boolean {
  return /^[\p{M}\u0E33]+$/u.test(text);
}

// Width and height of a cut-out shown at `size` px.
export function markDisplaySize(image: MarkImage, text: string, size: number): { width: number; height: number } {
  const scale = text.includes(SARA_AM) ? size / FONT_PX : (size / FONT_PX) * 1.7;
  return { width: image.width * scale, height: image.height * scale };
}

const cache = new Map<string, MarkImage | null>();

export function markImage(text: string, weight: number, fontFamily: string): MarkImage | null {
  const key = `${weight}:${text}`;
  if (!cache.has(key)) {
    let image: MarkImage | null = null;
    try {
      image = cutOut(text, `${weight} ${FONT_PX}px ${fontFamily}`);
    } catch {
      // Drawn as text instead.
    }
    cache.set(key, image);
  }
  return cache.get(key)!;
}

function canvasWith(font: string, text: string): CanvasRenderingContext2D {
  const canvas = document.createElement('canvas');
  canvas.width = CANVAS;
  canvas.height = CANVAS;
  const context = canvas.getContext('2d', { willReadFrequently: true });
  if (!context) throw new Error('no 2D canvas');
  context.font = font;
  context.textBaseline = 'alphabetic';
  context.fillStyle = '#000000';
  context.fillText(text, ORIGIN.x, ORIGIN.y);
  return context;
}

function cutOut(text: string, font: string): MarkImage | null {
  const marked = canvasWith(font, BASE_LETTER + text);
  const pixels = marked.getImageData(0, 0, CANVAS, CANVAS);
  const letter = canvasWith(font, BASE_LETTER).getImageData(0, 0, CANVAS, CANVAS).data;
  const alpha = (data: Uint8ClampedArray, x: number, y: number) => data[(y * CANVAS + x) * 4 + 3];

  let top = CANVAS;
  let bottom = -1;
  let right = -1;
  for (let y = 0; y < CANVAS; y++) {
    for (let x = 0; x < CANVAS; x++) {
      if (alpha(letter, x, y) > 0) {
        top = Math.min(top, y);
        bottom = Math.max(bottom, y);
        right = Math.max(right, x);
      }
    }
  }
  // The letter's rows, one more on each side, up to one column past its right edge.
  if (bottom >= 0) {
    for (let y = Math.max(0, top - 1); y <= Math.min(CANVAS - 1, bottom + 1); y++) {
      for (let x = 0; x <= Math.min(CANVAS - 1, right + 1); x++) pixels.data[(y * CANVAS + x) * 4 + 3] = 0;
    }
  }

  let left = CANVAS;
  let up = CANVAS;
  let east = -1;
  let down = -1;
  for (let y = 0; y < CANVAS; y++) {
    for (let x = 0; x < CANVAS; x++) {
      if (alpha(pixels.data, x, y) > VISIBLE_ALPHA) {
        left = Math.min(left, x);
        up = Math.min(up, y);
        east = Math.max(east, x);
        down = Math.max(down, y);
      }
    }
  }
  if (east < 0) return null;
  const width = east - left + 1;
  const height = down - up + 1;
  marked.putImageData(pixels, 0, 0);
  const box = document.createElement('canvas');
  box.width = width;
  box.height = height;
  const boxContext = box.getContext('2d');
  if (!boxContext) return null;
  boxContext.drawImage(marked.canvas, left, up, width, height, 0, 0, width, height);
  return { url: box.toDataURL('image/png'), width, height };
}
