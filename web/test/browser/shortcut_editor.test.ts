// The shortcut pop-up: capturing a combination by its key position, Escape,
// a refused combination, reset, and what closing the pop-up ends.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DEFAULT_SHORTCUTS, type ShortcutConfig } from '../../src/shortcuts';
import { answerMainWindowStart } from '../harness/main_window';
import { type Page, eventually, inSession } from '../harness/session';

const caps = (page: Page, action: string) => page.locator(`[data-action="${action}"] .qz-shortcut-cap`).allTextContents();
const capturing = (page: Page) =>
  page.evaluate(() => document.querySelector('.qz-shortcut-row-capturing')?.getAttribute('data-action') ?? null);

// A click on a row, then the row pulsing, as the user sees it before pressing.
async function captureRow(page: Page, action: string): Promise<void> {
  await page.locator(`[data-action="${action}"]`).click();
  await eventually(async () => (await capturing(page)) === action, `the capture of ${action}`);
}

// A key press as the Thai layout delivers it: its own character, the Latin key's code.
const pressInThaiLayout = (page: Page, key: string, code: string) =>
  page.evaluate(
    ([key, code]) =>
      window.dispatchEvent(new KeyboardEvent('keydown', { key, code, metaKey: true, shiftKey: true, bubbles: true })),
    [key, code] as const,
  );

// Two Escape presses at the focused element, each followed by the microtask
// checkpoint a real key press gets; what the pop-up shows after each.
const escapeTwice = (page: Page) =>
  page.evaluate(async () => {
    const after = [];
    for (let press = 0; press < 2; press += 1) {
      const target = document.activeElement ?? document.body;
      target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', code: 'Escape', bubbles: true, cancelable: true }));
      await null;
      after.push({
        capturing: document.querySelector('.qz-shortcut-row-capturing')?.getAttribute('data-action') ?? null,
        open: document.querySelector('.qz-shortcut-popup') !== null,
      });
    }
    return after;
  });

test('a captured combination is sent whole and shown as the native side answers it', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    let stored: ShortcutConfig = { ...DEFAULT_SHORTCUTS, undo: 'Ctrl+Alt+Z' };
    native.answer('get_shortcuts', () => stored);
    native.answer('update_shortcuts', ({ config }) => (stored = config));
    native.answer('reset_shortcuts', () => (stored = { ...DEFAULT_SHORTCUTS }));
    const main = await session.open(null);
    const button = main.getByRole('button', { name: 'คีย์ลัด' });
    await button.click();
    await eventually(async () => (await caps(main, 'undo')).join(' ') === 'Ctrl Alt Z', 'the stored shortcuts');
    assert.equal(await main.locator('.qz-shortcut-hint').textContent(), 'ใช้ได้ในทุกแอป');
    assert.deepEqual(await caps(main, 'highlight_prev'), ['Super', 'Shift', '[']);
    assert.equal(await main.locator('[data-action="fix"]').isDisabled(), true, 'rows wait for edit mode');

    await main.getByRole('button', { name: 'ปรับเอง' }).click();
    assert.equal(await main.locator('.qz-shortcut-hint').textContent(), 'คลิกแถวเพื่อกดคีย์ลัดใหม่');
    await main.locator('[data-action="fix"]').click();
    assert.equal(await capturing(main), 'fix');
    assert.equal(await main.locator('.qz-shortcut-capture').textContent(), 'กดคีย์ใหม่...');
    // No Cmd, Ctrl or Alt, or a key outside the list: the capture goes on.
    await main.keyboard.press('Shift+K');
    await main.keyboard.press('Meta+ArrowLeft');
    await main.keyboard.press('Meta');
    assert.equal(native.callsOf('update_shortcuts').length, 0);
    assert.equal(await capturing(main), 'fix');

    await pressInThaiLayout(main, '่', 'KeyJ');
    await eventually(async () => (await capturing(main)) === null, 'the capture to end');
    assert.deepEqual(native.callsOf('update_shortcuts')[0].args.config, { ...DEFAULT_SHORTCUTS, undo: 'Ctrl+Alt+Z', fix: 'Cmd+Shift+J' });
    assert.deepEqual(await caps(main, 'fix'), ['Super', 'Shift', 'J']);

    await main.locator('[data-action="keymap"]').click();
    await main.keyboard.press('Control+Meta+Space');
    await eventually(async () => (await caps(main, 'keymap')).join(' ') === 'Super Ctrl SPACE', 'Cmd+Ctrl+Space');
    assert.equal(native.callsOf('update_shortcuts')[1].args.config.keymap, 'Cmd+Ctrl+Space');

    // A refusal is shown and nothing changes.
    native.fail('update_shortcuts', 'แก้คำ: Cmd+Shift+L ใช้กับ สลับภาษา อยู่แล้ว');
    await main.locator('[data-action="fix"]').click();
    await main.keyboard.press('Meta+Shift+L');
    const error = main.locator('.qz-shortcut-error');
    await eventually(async () => (await error.count()) === 1, 'the refusal');
    assert.equal(await error.textContent(), 'แก้คำ: Cmd+Shift+L ใช้กับ สลับภาษา อยู่แล้ว');
    assert.equal(await capturing(main), null);
    assert.deepEqual(await caps(main, 'fix'), ['Super', 'Shift', 'J']);
    assert.deepEqual(await caps(main, 'layout'), ['Super', 'Shift', 'L']);

    // Escape ends a capture and clears the error; the pop-up stays open.
    await main.locator('[data-action="undo"]').click();
    assert.equal(await error.count(), 0, 'a click on a row clears the error');
    await main.keyboard.press('Meta+Shift+X');
    await eventually(async () => (await error.count()) === 1, 'the second refusal');
    await main.locator('[data-action="undo"]').click();
    await main.keyboard.press('Escape');
    assert.equal(await capturing(main), null);
    assert.equal(await error.count(), 0);
    assert.equal(await main.locator('.qz-shortcut-popup').count(), 1);
    assert.equal(native.callsOf('update_shortcuts').length, 4);

    // Reset shows the defaults and stays in edit mode.
    await main.getByRole('button', { name: 'รีเซ็ต' }).click();
    await eventually(async () => (await caps(main, 'fix')).join(' ') === 'Super Shift F', 'the defaults');
    assert.equal(await main.getByRole('button', { name: 'เสร็จ' }).count(), 1);

    // Another window's change arrives by event.
    await session.native.emit('shortcuts-updated', { ...DEFAULT_SHORTCUTS, fix: 'Alt+F1' });
    assert.deepEqual(await caps(main, 'fix'), ['Alt', 'F1']);
  });
});

test('closing by the button keeps a capture running; closing by a press outside or Escape ends it', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    session.native.fail('update_shortcuts', 'ย้อนกลับ: บันทึกไม่ได้');
    const main = await session.open(null);
    const button = main.getByRole('button', { name: 'คีย์ลัด' });
    const popup = main.locator('.qz-shortcut-popup');
    const error = main.locator('.qz-shortcut-error');
    await button.click();
    await main.getByRole('button', { name: 'ปรับเอง' }).click();
    await captureRow(main, 'undo');
    await main.keyboard.press('Meta+Alt+1');
    await eventually(async () => (await error.count()) === 1, 'the refusal');
    assert.deepEqual(session.native.callsOf('update_shortcuts')[0].args.config.undo, 'Cmd+Alt+1');

    // The button only hides the pop-up: the error, edit mode and a capture stay.
    await button.click();
    assert.equal(await popup.count(), 0);
    await button.click();
    assert.equal(await error.textContent(), 'ย้อนกลับ: บันทึกไม่ได้');
    await captureRow(main, 'fix');
    await button.click();
    await button.click();
    assert.equal(await capturing(main), 'fix', 'still capturing');
    assert.equal(await main.getByRole('button', { name: 'เสร็จ' }).count(), 1, 'still in edit mode');

    // A press outside ends everything.
    await main.locator('.qz-title').click();
    assert.equal(await popup.count(), 0);
    await button.click();
    assert.equal(await capturing(main), null);
    assert.equal(await main.getByRole('button', { name: 'ปรับเอง' }).count(), 1);
    assert.equal(await main.locator('.qz-shortcut-error').count(), 0);

    // Escape while capturing belongs to the capture; the next one closes. The
    // capture lets the keys go in the same redraw that ends it, so the two
    // presses go in one turn of the page, with no more between them than a
    // real key press gets (the microtasks after its handlers): nothing in the
    // driver's delivery of keys can stand between them.
    await main.getByRole('button', { name: 'ปรับเอง' }).click();
    await captureRow(main, 'fix');
    assert.deepEqual(await escapeTwice(main), [
      { capturing: null, open: true },
      { capturing: null, open: false },
    ]);
    await button.click();
    assert.equal(await main.getByRole('button', { name: 'ปรับเอง' }).count(), 1);
  });
});

test('a combination that is already a global shortcut reaches the capture, is refused as already used and runs nothing', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    // The native side as the desktop makes it: a registered combination goes
    // to its action and never reaches the page, unless a capture holds the
    // global shortcuts off.
    let paused = false;
    const ran: string[] = [];
    let stored: ShortcutConfig = { ...DEFAULT_SHORTCUTS, fix: 'Ctrl+Alt+J' };
    native.answer('get_shortcuts', () => stored);
    native.answer('set_shortcut_capture', ({ capturing }) => {
      paused = capturing;
      return null;
    });
    native.answer('update_shortcuts', ({ config }) => {
      const accelerators: string[] = Object.values(config);
      const repeated = accelerators.find((accelerator, i) => accelerators.indexOf(accelerator) !== i);
      if (repeated !== undefined) throw `คีย์ลัด "${repeated}" ซ้ำกับคำสั่งอื่น`;
      return (stored = config);
    });
    const main = await session.open(null);
    const pressOnDesktop = async (keys: string, accelerator: string) => {
      const action = Object.entries(stored).find(([, held]) => held === accelerator)?.[0];
      if (action !== undefined && !paused) ran.push(action);
      else await main.keyboard.press(keys);
    };

    await main.getByRole('button', { name: 'คีย์ลัด' }).click();
    await main.getByRole('button', { name: 'ปรับเอง' }).click();
    assert.equal(paused, false, 'the shortcuts work until a capture starts');
    await captureRow(main, 'fix_max');
    await eventually(() => paused, 'the shortcuts held off');
    await pressOnDesktop('Control+Alt+KeyJ', 'Ctrl+Alt+J');
    const error = main.locator('.qz-shortcut-error');
    await eventually(async () => (await error.count()) === 1, 'the refusal');
    assert.equal(await error.textContent(), 'คีย์ลัด "Ctrl+Alt+J" ซ้ำกับคำสั่งอื่น');
    assert.equal(await capturing(main), null);
    assert.deepEqual(await caps(main, 'fix_max'), ['Super', 'Shift', 'M']);
    assert.deepEqual(ran, []);
    await eventually(() => !paused, 'the shortcuts back once the capture ended');

    // Away from the window the keys cannot reach the capture: the shortcuts
    // work there, and are held off again when the window is back.
    await captureRow(main, 'fix_max');
    await eventually(() => paused, 'held off for the second capture');
    await main.evaluate(() => window.dispatchEvent(new Event('blur')));
    await eventually(() => !paused, 'the shortcuts back while the window is away');
    await main.evaluate(() => window.dispatchEvent(new Event('focus')));
    await eventually(() => paused, 'held off with the window back');
    await pressOnDesktop('Control+Alt+KeyK', 'Ctrl+Alt+K');
    await eventually(async () => (await caps(main, 'fix_max')).join(' ') === 'Ctrl Alt K', 'the new combination');
    await eventually(() => !paused, 'the shortcuts back');
    assert.deepEqual(ran, []);
  });
});

test('a shortcut that another program holds is shown where the shortcuts are set', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.answer('get_shortcut_failures', () => ['keymap']);
    const main = await session.open(null);
    const button = main.getByRole('button', { name: 'คีย์ลัด' });
    await eventually(async () => (await button.locator('.qz-shortcut-refused-dot').count()) === 1, 'the dot on the button');
    await button.click();
    const hint = main.locator('.qz-shortcut-hint');
    assert.equal(await hint.textContent(), 'บางคีย์ลัดใช้ไม่ได้');
    assert.equal(
      await main.locator('.qz-shortcut-refused-note').textContent(),
      'คีย์ลัดสีแดงมีโปรแกรมอื่นใช้อยู่ จึงยังไม่ทำงาน — กด "ปรับเอง" แล้วเลือกคีย์ใหม่',
    );
    const refusedRows = () =>
      main.locator('.qz-shortcut-row-refused').evaluateAll((rows) => rows.map((row) => [row.getAttribute('data-action'), row.getAttribute('title')]));
    assert.deepEqual(await refusedRows(), [['keymap', 'โปรแกรมอื่นใช้คีย์ลัดนี้อยู่']]);

    // Every shortcut in force again, as the native side tells after a registration.
    await native.emit('shortcut-failures', []);
    assert.equal(await hint.textContent(), 'ใช้ได้ในทุกแอป');
    assert.equal(await main.locator('.qz-shortcut-refused-note').count(), 0);
    assert.deepEqual(await refusedRows(), []);
    assert.equal(await button.locator('.qz-shortcut-refused-dot').count(), 0);
    await native.emit('shortcut-failures', ['fix', 'undo']);
    assert.deepEqual((await refusedRows()).map(([action]) => action), ['fix', 'undo']);
  });
});

test('Super counts while it is held, also where the engine reports it only as a key of its own', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.answer('update_shortcuts', ({ config }) => config);
    const main = await session.open(null);
    // As the desktop's engine delivers Super, Shift and J: no press says Super is held.
    const key = (type: string, key: string, code: string, shiftKey = false) =>
      main.evaluate(([type, key, code, shiftKey]) => window.dispatchEvent(new KeyboardEvent(type as string, { key: key as string, code: code as string, shiftKey: shiftKey as boolean, bubbles: true })), [type, key, code, shiftKey] as const);
    await main.getByRole('button', { name: 'คีย์ลัด' }).click();
    await main.getByRole('button', { name: 'ปรับเอง' }).click();
    await captureRow(main, 'undo');
    // Super pressed and let go: Shift and a key are no combination.
    await key('keydown', 'Super', 'OSLeft');
    await key('keyup', 'Super', 'OSLeft');
    await key('keydown', 'K', 'KeyK', true);
    assert.equal(await capturing(main), 'undo');
    assert.equal(native.callsOf('update_shortcuts').length, 0);

    await key('keydown', 'Super', 'OSLeft');
    await key('keydown', 'J', 'KeyJ', true);
    await eventually(async () => (await capturing(main)) === null, 'the capture to end');
    assert.equal(native.callsOf('update_shortcuts')[0].args.config.undo, 'Cmd+Shift+J');
    assert.deepEqual(await caps(main, 'undo'), ['Super', 'Shift', 'J']);
  });
});
