// Tables of the page's pure logic.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { type KeyPress, acceleratorOf } from '../../src/accelerator';
import { displaySplit } from '../../src/display_split';
import { acceleratorLabel, keyCaps } from '../../src/key_caps';
import { followsTheme, isSmallView, viewFromSearch } from '../../src/page';
import { type AiMode, DEFAULT_SETTINGS, readStoredCopy } from '../../src/settings';
import { type LocalModelStatus, autoTooltip, isLocalAddress, predictionTooltip, setupWarning } from '../../src/setup_warning';
import { texts } from '../../src/texts';
import { OTHER_DESKTOP_WORDS } from '../harness/desktop_words';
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

test('keys are named as Linux desktops name them, whatever words the stored accelerator uses', () => {
  const cases: [string, string[], string][] = [
    // stored accelerator, key caps, one-line label
    ['Cmd+Shift+K', ['Super', 'Shift', 'K'], 'Super+Shift+K'],
    ['Cmd+Shift+[', ['Super', 'Shift', '['], 'Super+Shift+['],
    ['Ctrl+Alt+T', ['Ctrl', 'Alt', 'T'], 'Ctrl+Alt+T'],
    ['command + OPTION + shift + [', ['Super', 'Alt', 'Shift', '['], 'Super+Alt+Shift+['],
    ['super+meta+control+opt+x', ['Super', 'Super', 'Ctrl', 'Alt', 'X'], 'Super+Super+Ctrl+Alt+X'],
    ['Cmd+Ctrl+Space', ['Super', 'Ctrl', 'SPACE'], 'Super+Ctrl+SPACE'],
    ['Cmd+1', ['Super', '1'], 'Super+1'],
    ['Cmd++F', ['Super', 'F'], 'Super+F'],
    ['', [], ''],
  ];
  for (const [accelerator, caps, label] of cases) {
    assert.deepEqual(keyCaps(accelerator), caps, accelerator);
    assert.equal(acceleratorLabel(accelerator), label, accelerator);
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

// ---- The main window's composer and shortcut editor ----

const LOCAL_ADDRESSES: [string, boolean][] = [
  ['http://127.0.0.1:11434', true],
  ['  https://127.10.200.255:8080/ ', true],
  ['http://localhost:11434', true],
  ['http://[::1]:11434', true],
  ['http://LOCALHOST', true],
  ['http://192.168.1.20:11434', false],
  ['http://127.0.0.1.example.com', false],
  ['http://localhost.example.com:11434', false],
  ['http://example.com/127.0.0.1', false],
  ['ftp://127.0.0.1', false],
  ['127.0.0.1:11434', false],
  ['http://127.0.0.256', false],
  ['http://[::2]:11434', false],
  ['http://0.0.0.0:11434', false],
  ['', false],
  ['not an address', false],
];

test('only a loopback model server counts as local', () => {
  for (const [url, local] of LOCAL_ADDRESSES) assert.equal(isLocalAddress(url), local, url);
});

const RUNNING = (models: string[]): LocalModelStatus => ({ installed: true, running: true, models, error: null });

test('the set-up warning names what the level still lacks', () => {
  const cases: [AiMode, LocalModelStatus | null, boolean, string | null][] = [
    ['offline_only', null, false, null],
    ['gemini_api', null, false, 'ยังไม่ได้ใส่ Gemini API Key'],
    ['gemini_api', null, true, null],
    ['ollama_fast', null, false, null],
    ['ollama_fast', { installed: true, running: false, models: [], error: null }, false, 'ยังไม่ได้เปิด Ollama'],
    ['ollama_smart', { installed: false, running: false, models: [], error: 'x' }, true, 'ยังไม่ได้เปิด Ollama'],
    ['ollama_fast', RUNNING(['scb10x/typhoon2.1-gemma3-4b']), false, 'ยังไม่ได้ดาวน์โหลด AI ของระดับนี้'],
    ['ollama_fast', RUNNING(['qwen2.5:1.5b']), false, null],
    ['ollama_smart', RUNNING(['scb10x/typhoon2.1-gemma3-4b:latest']), false, null],
    ['ollama_smart', RUNNING(['scb10x/typhoon2.1-gemma3-4b:q8']), false, 'ยังไม่ได้ดาวน์โหลด AI ของระดับนี้'],
  ];
  for (const [mode, status, keyConfigured, warning] of cases) {
    const settings = { ...DEFAULT_SETTINGS, ai_mode: mode };
    assert.equal(setupWarning(settings, status, keyConfigured), warning, `${mode} ${JSON.stringify(status)}`);
  }
});

test('the switches explain themselves by level and address', () => {
  const local = 'http://127.0.0.1:11434';
  const remote = 'http://10.0.0.2:11434';
  const cases: [AiMode, boolean, boolean, string, string, string][] = [
    ['offline_only', true, true, local, 'Auto Space เปิดอยู่ — แก้คำอัตโนมัติตอนเคาะ Spacebar', 'เดาคำ เปิดอยู่ — เติมคำออฟไลน์'],
    ['offline_only', false, false, remote, 'Auto Space ปิดอยู่ — กดเพื่อแก้คำอัตโนมัติตอนเคาะ Spacebar', 'เดาคำ ปิดอยู่ — กดเพื่อเติมคำให้อัตโนมัติ (กด Tab เพื่อรับ)'],
    ['gemini_api', true, true, local, 'Auto Space เปิดอยู่ — ส่งคำที่น่าสงสัยไปแก้ด้วย Gemini ตอนเคาะ Spacebar', 'เดาคำ เปิดอยู่ — เติมคำ 3 ตัวเลือก (Super+1 Super+2 Super+3) + เดาวลีด้วย AI ในเครื่อง (ไม่มีข้อความออกนอกเครื่อง)'],
    ['gemini_api', false, true, remote, 'Auto Space ปิดอยู่ — กดเพื่อแก้คำอัตโนมัติตอนเคาะ Spacebar', 'เดาวลีใช้ได้เฉพาะ Ollama ในเครื่องนี้'],
    ['ollama_fast', true, true, 'http://localhost:11434', 'Auto Space เปิดอยู่ — แก้คำอัตโนมัติตอนเคาะ Spacebar', 'เดาคำ เปิดอยู่ — เติมคำ 3 ตัวเลือก (Super+1 Super+2 Super+3) + เดาวลีด้วย AI ในเครื่อง (ไม่มีข้อความออกนอกเครื่อง)'],
    ['ollama_smart', true, true, remote, 'Auto Space เปิดอยู่ — แก้คำอัตโนมัติตอนเคาะ Spacebar', 'เดาวลีใช้ได้เฉพาะ Ollama ในเครื่องนี้'],
  ];
  for (const [mode, auto, ghost, url, autoText, predictionText] of cases) {
    const settings = { ...DEFAULT_SETTINGS, ai_mode: mode, auto_fix_on_space: auto, ghost_text_enabled: ghost, ollama_url: url };
    assert.equal(autoTooltip(settings), autoText, `${mode} auto ${auto}`);
    assert.equal(predictionTooltip(settings), predictionText, `${mode} prediction ${ghost} ${url}`);
  }
});

const press = (code: string, key: string, held: string): KeyPress => ({
  code,
  key,
  metaKey: held.includes('cmd'),
  ctrlKey: held.includes('ctrl'),
  altKey: held.includes('alt'),
  shiftKey: held.includes('shift'),
});

test('a key press gives its accelerator by the key position', () => {
  const cases: [KeyPress, string | null][] = [
    [press('KeyF', 'F', 'cmd shift'), 'Cmd+Shift+F'],
    // The Thai layout types ส on the L key; the accelerator names the key.
    [press('KeyL', 'ส', 'cmd shift'), 'Cmd+Shift+L'],
    [press('Digit1', '!', 'cmd alt shift'), 'Cmd+Alt+Shift+1'],
    [press('Space', ' ', 'ctrl cmd'), 'Cmd+Ctrl+Space'],
    [press('BracketLeft', '[', 'cmd'), 'Cmd+['],
    [press('BracketRight', ']', 'ctrl'), 'Ctrl+]'],
    [press('Semicolon', 'ว', 'alt'), 'Alt+;'],
    [press('Quote', "'", 'cmd'), "Cmd+'"],
    [press('Comma', ',', 'cmd'), 'Cmd+,'],
    [press('Period', '.', 'cmd'), 'Cmd+.'],
    [press('Slash', '/', 'cmd'), 'Cmd+/'],
    [press('Backslash', '\\', 'cmd'), 'Cmd+\\'],
    [press('Minus', '-', 'cmd'), 'Cmd+-'],
    [press('Equal', '=', 'cmd'), 'Cmd+='],
    [press('Backquote', '`', 'cmd'), 'Cmd+`'],
    [press('F12', 'F12', 'ctrl alt'), 'Ctrl+Alt+F12'],
    [press('F1', 'F1', 'cmd'), 'Cmd+F1'],
    [press('KeyK', 'K', 'shift'), null],
    [press('KeyK', 'k', ''), null],
    [press('ArrowLeft', 'ArrowLeft', 'cmd'), null],
    [press('F13', 'F13', 'cmd'), null],
    [press('Numpad1', '1', 'cmd'), null],
    [press('Enter', 'Enter', 'cmd'), null],
    [press('MetaLeft', 'Meta', 'cmd'), null],
    [press('ShiftLeft', 'Shift', 'cmd shift'), null],
    [press('ControlRight', 'Control', 'ctrl'), null],
    [press('AltLeft', 'Alt', 'alt'), null],
  ];
  for (const [given, accelerator] of cases) {
    assert.equal(acceleratorOf(given), accelerator, `${given.code} ${given.key}`);
  }
});

test('no text of the program speaks of another desktop', () => {
  const strings: string[] = [];
  const collect = (value: unknown) => {
    if (typeof value === 'string') strings.push(value);
    else if (value !== null && typeof value === 'object') Object.values(value).forEach(collect);
  };
  collect(texts);
  assert.deepEqual(strings.filter((text) => OTHER_DESKTOP_WORDS.test(text)), []);
});
