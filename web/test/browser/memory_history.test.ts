// The main window's remembered words and history: what the view sends, and
// how it replaces its copies of the native side's lists.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { answerMainWindowStart } from '../harness/main_window';
import { eventually, inSession } from '../harness/session';

const word = (wrong: string, fixed: string, count: number) => ({ wrong, fixed, count });

test('remembered words: the add and delete rules, the list always the native answer', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.answer('get_personal_typos', () => [word('คับ', 'ครับ', 3)]);
    const main = await session.open(null);
    const tab = main.getByRole('tab', { name: /คำที่จำไว้/ });
    await eventually(async () => (await tab.textContent()) === 'คำที่จำไว้ (1)', 'the loaded list');
    await tab.click();
    const wrong = main.getByPlaceholder('คำผิด / คำย่อ (เช่น ตย)');
    const fixed = main.getByPlaceholder('คำที่ถูก (เช่น ตัวอย่าง)');
    const add = main.getByRole('button', { name: 'เพิ่ม' });
    const banner = main.locator('.qz-error-banner');
    const rows = () =>
      main.locator('.qz-memory-row').evaluateAll((items) =>
        items.map((item) => [...item.querySelectorAll('span')].map((part) => part.textContent).join(' ')),
      );
    assert.deepEqual(await rows(), ['คับ → ครับ ×3']);

    // Both words must be more than blanks.
    assert.equal(await add.isDisabled(), true);
    await wrong.fill('ตย');
    await fixed.fill('   ');
    assert.equal(await add.isDisabled(), true);

    // Refused pairs: the native side's text in the banner, the form kept.
    native.fail('add_personal_typo', 'คำที่ผิดและคำที่ถูกต้องไม่เหมือนกัน');
    await wrong.fill(' ตย ');
    await fixed.fill('ตย');
    await add.click();
    await eventually(async () => (await banner.count()) === 1, 'the refusal');
    assert.equal(await banner.locator('.qz-banner-text').textContent(), 'คำที่ผิดและคำที่ถูกต้องไม่เหมือนกัน');
    assert.equal(await wrong.inputValue(), ' ตย ');
    assert.equal(await fixed.inputValue(), 'ตย');

    // Sent as typed; the answer is the list, and the form empties.
    native.answer('add_personal_typo', () => [word('คับ', 'ครับ', 3), word('ตย', 'ตัวอย่าง', 1)]);
    await fixed.fill(' ตัวอย่าง');
    await add.click();
    await eventually(async () => (await rows()).length === 2, 'the answered list');
    assert.deepEqual(native.callsOf('add_personal_typo')[1].args, { wrong: ' ตย ', fixed: ' ตัวอย่าง' });
    assert.deepEqual(await rows(), ['คับ → ครับ ×3', 'ตย → ตัวอย่าง ×1']);
    assert.equal(await wrong.inputValue(), '');
    assert.equal(await fixed.inputValue(), '');
    assert.equal(await banner.count(), 0, 'a change clears the banner');
    assert.equal(await tab.textContent(), 'คำที่จำไว้ (2)');

    native.fail('delete_personal_typo', 'บันทึกไฟล์ไม่สำเร็จ');
    await main.getByRole('button', { name: 'ลบ คับ' }).click();
    await eventually(async () => (await banner.count()) === 1, 'the delete failure');
    assert.equal(await banner.locator('.qz-banner-text').textContent(), 'บันทึกไฟล์ไม่สำเร็จ');
    assert.equal((await rows()).length, 2);

    native.answer('delete_personal_typo', ({ wrong: gone }) => (gone === 'คับ' ? [] : null));
    await main.getByRole('button', { name: 'ลบ คับ' }).click();
    await main.locator('.qz-empty-note').waitFor();
    assert.deepEqual(native.callsOf('delete_personal_typo')[1].args, { wrong: 'คับ' });
    assert.equal(
      await main.locator('.qz-empty-note').textContent(),
      'ยังไม่มีคำที่จำไว้ — แอปจะจำอัตโนมัติจากโหมด AI หรือเพิ่มเองด้านบนได้เลยครับ',
    );
    assert.equal(await banner.count(), 0);
  });
});

test('history: each "fix-completed" goes first, once, at most 20 kept, and reloads the remembered words', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    const entry = (n: number) => ({
      id: `${1765900000000 + n}-autospace`,
      original: `ผิด${n}`,
      fixed: `ถูก${n}`,
      engine: 'offline',
      latency_ms: n,
      timestamp: 1765900000 + n,
    });
    native.answer('get_history', () => [entry(0)]);
    let learned = 0;
    native.answer('get_personal_typos', () => Array.from({ length: learned }, (_, i) => word(`w${i}`, `f${i}`, 1)));
    const main = await session.open(null);
    const tab = main.getByRole('tab', { name: /ประวัติ/ });
    await eventually(async () => (await tab.textContent()) === 'ประวัติ (1)', 'the loaded history');
    await tab.click();
    const fixedTexts = () => main.locator('.qz-history-fixed').allTextContents();
    const reloads = () => native.callsOf('get_personal_typos').length;
    assert.equal(await main.locator('.qz-history-head span').first().textContent(), 'offline • 0 ms');
    assert.equal(await main.locator('.qz-history-original').textContent(), 'ผิด0');

    const reloadsBefore = reloads();
    for (let n = 1; n <= 20; n += 1) {
      learned = n;
      await native.emit('fix-completed', entry(n));
    }
    await eventually(async () => (await fixedTexts()).length === 20, 'twenty entries');
    const expected = Array.from({ length: 20 }, (_, i) => `ถูก${20 - i}`);
    assert.deepEqual(await fixedTexts(), expected, 'the oldest dropped');
    assert.equal(reloads(), reloadsBefore + 20);
    await eventually(
      async () => (await main.getByRole('tab', { name: /คำที่จำไว้/ }).textContent()) === 'คำที่จำไว้ (20)',
      'the reloaded words',
    );

    // The same entry again moves to the top and shows once.
    await native.emit('fix-completed', entry(7));
    await eventually(async () => (await fixedTexts())[0] === 'ถูก7', 'the repeated entry first');
    assert.deepEqual(await fixedTexts(), ['ถูก7', ...expected.filter((text) => text !== 'ถูก7')]);
    assert.equal(await tab.textContent(), 'ประวัติ (20)');

    // Two copies: the confirmation moves to the second entry.
    const copies = main.locator('.qz-history-entry .qz-copy');
    await copies.nth(0).click();
    await copies.nth(1).click();
    await eventually(async () => (await copies.nth(1).textContent()) === 'คัดลอกแล้ว', 'the second confirmation');
    assert.equal(await copies.nth(0).textContent(), 'คัดลอก');
    assert.deepEqual(
      native.operations.filter((op) => op.name === 'clipboard.write_text').map((op) => op.args.text),
      ['ถูก7', 'ถูก20'],
    );

    // A failed clear keeps the list; a clear empties it.
    native.fail('clear_history', 'ล้างไม่ได้');
    const clear = main.getByRole('button', { name: 'ล้างประวัติ' });
    await clear.click();
    await eventually(() => native.callsOf('clear_history').length === 1, 'the failed clear');
    assert.equal((await fixedTexts()).length, 20);
    native.answer('clear_history', () => null);
    await clear.click();
    await main.locator('.qz-empty-note').waitFor();
    assert.equal(await main.locator('.qz-empty-note').textContent(), 'ยังไม่มีประวัติ — ลองกด Super+Shift+F ในแอปไหนก็ได้เลยครับ');
    assert.equal(await clear.count(), 0);
    assert.equal(await tab.textContent(), 'ประวัติ (0)');
  });
});
