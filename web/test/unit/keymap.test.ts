// The floating keyboard's key table and window geometry.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import keyMap from 'engine:key-map';
import { boundsFromText, gripWidth, heightFor, panelScale } from '../../src/views/keymap/geometry';
import { KEY_ROWS } from '../../src/views/keymap/key_table';
import { isMarkOnly } from '../../src/views/keymap/mark_image';

test("the keyboard's 47 keys type the engine's key map, every pair of it", () => {
  assert.deepEqual(KEY_ROWS.map((row) => row.length), [13, 13, 11, 10]);
  const keys = new Map(KEY_ROWS.flat().map((key) => [key.label, key]));
  const examples: [string, string, string][] = [
    ['`', '_', '%'],
    ['Q', 'ๆ', '๐'],
    ['H', '\u0E49', '\u0E47'],
    ['E', '\u0E33', 'ฎ'],
    ['\\', 'ฃ', 'ฅ'],
    ['/', 'ฝ', 'ฦ'],
  ];
  for (const [label, plain, shifted] of examples) {
    assert.deepEqual([keys.get(label)?.plain, keys.get(label)?.shifted], [plain, shifted], label);
  }
  assert.deepEqual(
    KEY_ROWS.flat().filter((key) => key.homing).map((key) => key.label),
    ['F', 'J'],
  );
  const typed = KEY_ROWS.flat().flatMap((key) => [key.plain, key.shifted]);
  assert.deepEqual([...typed].sort(), Object.values(keyMap).sort());
});

test('the grip follows the larger move, seen at the keyboard proportions, within 380..1520', () => {
  const cases: [number, number, number, number][] = [
    // start width, dx, dy, new width
    [760, -100, -10, 660],
    [760, 10, 100, 760 + (100 * 760) / 252],
    [760, 30, -10, 760 - (10 * 760) / 252],
    [760, 2000, 0, 1520],
    [760, -600, 0, 380],
    [760, 0, 0, 760],
  ];
  for (const [start, dx, dy, width] of cases) assert.equal(gripWidth(start, dx, dy), width, `${dx}, ${dy}`);
  assert.equal(heightFor(1520), 504);
  assert.equal(heightFor(660), 219);
  assert.equal(panelScale(1000, 252), 1);
  assert.equal(panelScale(380, 252), 0.5);
});

test('a bounds record counts only with four finite numbers', () => {
  const cases: [string | null, object | null][] = [
    ['{"x":10,"y":20,"w":2000,"h":1}', { x: 10, y: 20, w: 2000, h: 1 }],
    ['{"x":10,"y":20,"w":"wide","h":1}', null],
    ['{"x":10,"y":20,"w":700}', null],
    ['{"x":1e999,"y":20,"w":700,"h":1}', null],
    ['[1,2,3,4]', null],
    ['null', null],
    ['not json', null],
    [null, null],
  ];
  for (const [text, bounds] of cases) assert.deepEqual(boundsFromText(text), bounds, String(text));
});

test('only marks (and sara am) are drawn as images', () => {
  const cases: [string, boolean][] = [
    ['\u0E49', true],
    ['\u0E47', true],
    ['\u0E33', true],
    ['\u0E31', true],
    ['\u0E38', true],
    ['ๆ', false],
    ['ก', false],
    ['%', false],
    ['ก\u0E49', false],
  ];
  for (const [text, mark] of cases) assert.equal(isMarkOnly(text), mark, text);
});
