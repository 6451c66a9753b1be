// The main window's timings, on a clock that moves only when the test moves
// it: every page of this file runs on it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { answerMainWindowStart } from '../harness/main_window';
import { eventually, inSession } from '../harness/session';

const answer = (fixed: string, engine: string, latency_ms: number) => ({ original: '', fixed, engine, latency_ms });

test('the copy confirmation lasts 1400 ms from the latest copy', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    session.native.answer('fix_text', () => answer('ไปกินข้าว\nกัน', 'offline', 2));
    const main = await session.open(null, { pausedClock: true });
    await main.clock.runFor(100);
    await main.getByPlaceholder('พิมพ์หรือวางข้อความที่อยากแก้...').fill('lxdye');
    await main.getByRole('button', { name: 'แก้คำ', exact: true }).click();
    const copy = main.locator('.qz-result .qz-copy');
    await copy.waitFor();
    assert.equal(await copy.textContent(), 'คัดลอก');

    await copy.click();
    await eventually(async () => (await copy.textContent()) === 'คัดลอกแล้ว', 'the confirmation');
    const writes = session.native.operations.filter((op) => op.name === 'clipboard.write_text');
    assert.deepEqual(writes.map((op) => op.args.text), ['ไปกินข้าว\nกัน']);
    await main.clock.runFor(1000);
    await copy.click();
    await eventually(() => session.native.operations.filter((op) => op.name === 'clipboard.write_text').length === 2, 'copy 2');
    // The first copy's time is up, but the second one's is not.
    await main.clock.runFor(1399);
    assert.equal(await copy.textContent(), 'คัดลอกแล้ว');
    await main.clock.runFor(1);
    await eventually(async () => (await copy.textContent()) === 'คัดลอก', 'the confirmation to end');
  });
});


test('the Accessibility check asks nothing at rest: it looks on focus and by hand, and hears of changes', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    let granted = false;
    native.answer('check_accessibility', () => granted);
    native.fail('open_accessibility_settings', 'เปิดหน้าตั้งค่าไม่ได้');
    const main = await session.open(null, { pausedClock: true });
    const checks = () => native.callsOf('check_accessibility').length;
    const banner = main.locator('.qz-banner-amber');
    for (let frame = 0; frame < 1000 && (await banner.count()) === 0; frame += 1) await main.clock.runFor(16);
    await banner.waitFor();
    assert.equal(
      await banner.locator('.qz-banner-text').textContent(),
      'เปิด Accessibility ของเดสก์ท็อป เพื่อให้ Quillora อ่านและแก้ข้อความในแอปอื่นได้',
    );
    assert.equal(await main.getByRole('button', { name: 'คลิกเพื่อเปิด Accessibility ของเดสก์ท็อป' }).count(), 1);
    await main.clock.runFor(15000);
    assert.equal(checks(), 1, 'no polling');
    await main.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    await eventually(() => checks() === 2, 'the check on focus');
    await banner.getByRole('button', { name: 'เช็ก' }).click();
    await eventually(() => checks() === 3, 'the check by hand');

    await banner.getByRole('button', { name: 'เปิด Accessibility' }).click();
    await eventually(async () => (await main.locator('.qz-error-banner').count()) === 1, 'the error banner');
    assert.equal(await main.locator('.qz-error-banner .qz-banner-text').textContent(), 'เปิดหน้าตั้งค่าไม่ได้');

    granted = true;
    await native.emit('accessibility-changed', true);
    await eventually(async () => (await banner.count()) === 0, 'the banner to go');
    assert.equal(await main.getByRole('button', { name: 'คลิกเพื่อเปิด Accessibility ของเดสก์ท็อป' }).count(), 0);
    const settled = checks();
    await main.clock.runFor(15000);
    await main.evaluate(() => window.dispatchEvent(new FocusEvent('focus')));
    assert.equal(checks(), settled, 'no checks once granted');
    await native.emit('accessibility-changed', false);
    await eventually(async () => (await banner.count()) === 1, 'the banner back');
  });
});

test('where the input method is the way to turn the help on, the banner says how and opens no settings', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.answer('check_accessibility', () => false);
    native.answer('typing_help_off_note', () => 'เลือก Quillora ที่เมนูแป้นพิมพ์');
    const main = await session.open(null, { pausedClock: true });
    const banner = main.locator('.qz-banner-amber');
    for (let frame = 0; frame < 1000 && (await banner.count()) === 0; frame += 1) await main.clock.runFor(16);
    await eventually(
      async () => (await banner.locator('.qz-banner-text').textContent()) === 'เลือก Quillora ที่เมนูแป้นพิมพ์',
      'the note',
    );
    assert.equal(await banner.getByRole('button', { name: 'เปิดตั้งค่า' }).count(), 0);
    assert.equal(await banner.getByRole('button', { name: 'เช็ก' }).count(), 1);
  });
});

test('the latest-version note shows for 3 s; an offer replaces it at once', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.answer('check_for_update', () => null);
    const main = await session.open(null, { pausedClock: true });
    await main.clock.runFor(100);
    const banner = main.locator('.qz-update-banner');
    await native.emit('update-check-requested', null);
    await eventually(async () => (await banner.textContent()) === 'ใช้เวอร์ชันล่าสุดอยู่แล้ว', 'the latest note');
    // Three seconds, give or take the few milliseconds the page takes to draw the note.
    await main.clock.runFor(2980);
    assert.equal(await banner.textContent(), 'ใช้เวอร์ชันล่าสุดอยู่แล้ว');
    await main.clock.runFor(50);
    await eventually(async () => (await banner.count()) === 0, 'the note to go');

    await native.emit('update-check-requested', null);
    await eventually(async () => (await banner.textContent()) === 'ใช้เวอร์ชันล่าสุดอยู่แล้ว', 'the latest note again');
    await main.clock.runFor(2000);
    await native.emit('update-available', { version: '1.0.5', current_version: '1.0.4', notes: 'x' });
    assert.equal(await banner.locator('.qz-banner-text').textContent(), 'มี Quillora เวอร์ชัน 1.0.5 แล้ว (ตอนนี้ 1.0.4)');
    // The dropped note timer does not clear the offer.
    await main.clock.runFor(5000);
    assert.equal(await banner.locator('.qz-banner-text').textContent(), 'มี Quillora เวอร์ชัน 1.0.5 แล้ว (ตอนนี้ 1.0.4)');
  });
});

test('the local model panel polls every 2500 ms until the server runs, and looks again 1200 ms after starting it', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.fail('check_ollama_status', 'error sending request');
    native.fail('start_ollama', 'เปิด Ollama ไม่ได้');
    await session.seedStorage({ dunmarrow_settings_v2: JSON.stringify({ ai_mode: 'ollama_fast' }) });
    const main = await session.open(null, { pausedClock: true });
    const checks = () => native.callsOf('check_ollama_status').length;
    const steps = () =>
      main.locator('.qz-local-step').evaluateAll((items) =>
        items.map((item) => `${item.className.replace('qz-local-step qz-local-step-', '')} ${item.textContent}`),
      );
    const action = main.locator('.qz-local-action');
    // The panel, and its polling, start with the page; the check at start waits for the first frame.
    await main.locator('.qz-local-setup').waitFor();
    await main.clock.runFor(100);
    await eventually(() => checks() === 1, 'the check at start');

    // A failed check reads as nothing installed, and the polling goes on.
    assert.deepEqual(await steps(), ['current 1ติดตั้ง Ollama', 'later 2เปิด Ollama', 'later 3เลือกโมเดล']);
    assert.equal(await action.textContent(), 'ดาวน์โหลด Ollama (ฟรี)ติดตั้งเสร็จแล้วหน้านี้จะอัปเดตเอง');
    await action.getByRole('button').click();
    assert.deepEqual(native.operations.filter((op) => op.name === 'opener.open_url').map((op) => op.args.url), [
      'https://ollama.com/download',
    ]);
    await main.clock.runFor(2399);
    assert.equal(checks(), 1);
    await main.clock.runFor(1);
    await eventually(() => checks() === 2, 'the first poll');
    assert.deepEqual(native.callsOf('check_ollama_status')[1].args, { url: 'http://127.0.0.1:11434' });

    let status = { installed: true, running: false, models: [] as string[], error: null };
    native.answer('check_ollama_status', () => status);
    await main.clock.runFor(2500);
    await eventually(async () => (await action.textContent()) === 'เปิด Ollamaรอ Ollama เปิด...', 'the start button');
    assert.equal(checks(), 3);
    assert.deepEqual((await steps()).map((step) => step.split(' ')[0]), ['done', 'current', 'later']);

    // A failed start goes to the error banner and looks again only by the polling.
    const start = action.getByRole('button', { name: 'เปิด Ollama' });
    await start.click();
    await eventually(async () => (await main.locator('.qz-error-banner').count()) === 1, 'the start failure');
    assert.equal(await main.locator('.qz-error-banner .qz-banner-text').textContent(), 'เปิด Ollama ไม่ได้');
    await main.clock.runFor(1200);
    assert.equal(checks(), 3);

    native.answer('start_ollama', () => null);
    await main.clock.runFor(1300);
    await eventually(() => checks() === 4, 'the poll at 7500 ms');
    status = { installed: true, running: true, models: [], error: null };
    await start.click();
    await eventually(async () => (await main.locator('.qz-error-banner').count()) === 0, 'the banner cleared');
    await eventually(() => native.callsOf('start_ollama').length === 2, 'the start');
    // The answer reaches the page before anything it evaluates next.
    await main.evaluate(() => undefined);
    await main.clock.runFor(1199);
    assert.equal(checks(), 4);
    await main.clock.runFor(1);
    await eventually(() => checks() === 5, 'the check after the start');
    await main.locator('.qz-local-running').waitFor();
    await main.clock.runFor(20000);
    assert.equal(checks(), 5, 'no polling while the server runs');

    // The refresh button asks at once; a server gone again restarts the polling.
    status = { installed: true, running: false, models: [], error: null };
    await main.getByRole('button', { name: 'ตรวจสถานะอีกครั้ง' }).click();
    await main.locator('.qz-local-setup').waitFor();
    assert.equal(checks(), 6);
    await main.clock.runFor(2499);
    assert.equal(checks(), 6);
    await main.clock.runFor(1);
    await eventually(() => checks() === 7, 'polling again');
  });
});
