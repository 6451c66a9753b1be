// Tables of the page's pure logic.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { displaySplit } from '../../src/display_split';
import { followsTheme, isSmallView, viewFromSearch } from '../../src/page';
import { readStoredCopy } from '../../src/settings';
import { themeModeFromText } from '../../src/theme';
import { levelIndex, levelOf } from '../../src/typo_levels';

test('display split keeps a Thai mark with its base letter', () => {
  const cases: [string, string, string, string][] = [
    // typed, offered, grey, dark
    ['สวั', 'สดี', 'สวั', 'สดี'],
    ['กิน', '\u0E48ข้าว', 'กิ', 'น\u0E48ข้าว'],
    ['กิ', '\u0E49น', '', 'กิ\u0E49น'],
    ['น้', '\u0E33', '', 'น้\u0E33'],
    ['', '\u0E48', '', '\u0E48'],
    ['ab', 'c', 'ab', 'c'],
    ['ทำ', 'งาน', 'ทำ', 'งาน'],
    ['ก\u0E33', '\u0E48', '', 'ก\u0E33\u0E48'],
    ['😀ก', '\u0E49', '😀', 'ก\u0E49'],
  ];
  for (const [typed, offered, grey, dark] of cases) {
    assert.deepEqual(displaySplit(typed, offered), { grey, dark }, `${typed} + ${offered}`);
  }
});

test('the view comes from the address; unknown views are the main window', () => {
  const cases: [string, string, boolean, boolean][] = [
    ['', 'main', false, true],
    ['?view=popover', 'popover', true, true],
    ['?view=keymap', 'keymap', true, true],
    ['?view=suggest', 'suggest', true, true],
    ['?view=hud', 'hud', true, false],
    ['?view=glow', 'glow', true, false],
    ['?view=settings', 'main', false, true],
    ['?view=HUD', 'main', false, true],
  ];
  for (const [search, view, small, themed] of cases) {
    assert.equal(viewFromSearch(search), view, search);
    assert.equal(isSmallView(viewFromSearch(search)), small, search);
    assert.equal(followsTheme(viewFromSearch(search)), themed, search);
  }
});

test('a stored theme other than light or dark is system', () => {
  for (const [stored, mode] of [
    ['light', 'light'],
    ['dark', 'dark'],
    ['system', 'system'],
    ['blue', 'system'],
    ['Dark', 'system'],
    [null, 'system'],
  ] as const) {
    assert.equal(themeModeFromText(stored), mode, String(stored));
  }
});

test('a mode outside the level table shows as Low', () => {
  assert.deepEqual(
    ['offline_only', 'ollama_fast', 'ollama_smart', 'gemini_api', 'ollama', ''].map((mode) => [levelIndex(mode), levelOf(mode).label]),
    [
      [0, 'Low'],
      [1, 'Medium'],
      [2, 'High'],
      [3, 'Max'],
      [0, 'Low'],
      [0, 'Low'],
    ],
  );
  assert.equal(levelOf('nonsense').engine, 'Offline');
});

test('a stored copy that cannot be read counts as none', () => {
  for (const stored of [null, '', 'not json', '{"ai_mode":']) {
    const copy = readStoredCopy(stored);
    assert.equal(copy.stored, false, String(stored));
    assert.equal(copy.oldGeminiKey, null);
    assert.equal(copy.settings.ai_mode, 'offline_only');
  }
});
