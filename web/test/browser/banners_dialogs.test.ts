// The update, no-tray and error banners, the consent dialog and the credits.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { answerMainWindowStart, deferred } from '../harness/main_window';
import { type Page, eventually, inSession } from '../harness/session';

const INFO = { version: '1.0.5', current_version: '1.0.4', notes: 'แก้บั๊ก' };
const OFFER = 'มี Quillora เวอร์ชัน 1.0.5 แล้ว (ตอนนี้ 1.0.4)';

const updateText = (page: Page) =>
  page.evaluate(() => {
    const banner = document.querySelector('.qz-update-banner');
    return banner
      ? [...banner.querySelectorAll('.qz-banner-text, .qz-banner-progress')].map((part) => part.textContent)
      : null;
  });

test('the update banner: offer, install with progress only while installing, failures and closing', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    let install = deferred<unknown>();
    native.answer('install_update', () => install.promise);
    native.fail('check_for_update', 'ไม่มีเน็ต');
    const main = await session.open(null);
    const banner = main.locator('.qz-update-banner');
    await main.locator('.qz-composer').waitFor();

    // Progress outside an install is dropped.
    await native.emit('update-progress', 40);
    assert.equal(await banner.count(), 0);
    await native.emit('update-available', INFO);
    assert.deepEqual(await updateText(main), [OFFER]);
    await native.emit('update-progress', 40);
    assert.deepEqual(await updateText(main), [OFFER]);
    await banner.getByRole('button', { name: 'ไว้ทีหลัง' }).click();
    assert.equal(await banner.count(), 0);

    await native.emit('update-available', INFO);
    await banner.getByRole('button', { name: 'อัปเดตและเปิดใหม่' }).click();
    await eventually(() => native.callsOf('install_update').length === 1, 'the install');
    assert.deepEqual(await updateText(main), [OFFER, 'กำลังอัปเดต…']);
    // Another offer does not interrupt the install.
    await native.emit('update-available', { ...INFO, version: '1.0.6' });
    assert.deepEqual(await updateText(main), [OFFER, 'กำลังอัปเดต…']);
    await native.emit('update-progress', 42);
    assert.deepEqual(await updateText(main), [OFFER, 'กำลังโหลด 42%']);
    install.reject('ลายเซ็นของแพ็กเกจไม่ถูกต้อง');
    await eventually(async () => (await updateText(main))?.[0] === 'ลายเซ็นของแพ็กเกจไม่ถูกต้อง', 'the install failure');
    await banner.getByRole('button', { name: 'ปิด' }).click();
    assert.equal(await banner.count(), 0);

    await native.emit('update-check-requested', null);
    await eventually(async () => (await updateText(main))?.[0] === 'ตรวจหาอัปเดตไม่ได้: ไม่มีเน็ต', 'the check failure');

    const check = deferred<unknown>();
    native.answer('check_for_update', () => check.promise);
    await native.emit('update-check-requested', null);
    await eventually(async () => (await updateText(main))?.[0] === 'กำลังตรวจหาอัปเดต…', 'checking');
    check.resolve(INFO);
    await eventually(async () => (await updateText(main))?.[0] === OFFER, 'the answered offer');
  });
});

test('the error banner shows the last "fix-error" until it is closed', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    const main = await session.open(null);
    const banner = main.locator('.qz-error-banner');
    await main.locator('.qz-composer').waitFor();
    await session.native.emit('fix-error', 'ไม่พบข้อความที่เลือก');
    await session.native.emit('fix-error', 'Gemini ตอบช้าเกินไป');
    assert.equal(await banner.count(), 1);
    assert.equal(await banner.locator('.qz-banner-text').textContent(), 'Gemini ตอบช้าเกินไป');
    await banner.getByRole('button', { name: 'ปิด' }).click();
    assert.equal(await banner.count(), 0);
  });
});

test('without a tray the main window says how to bring it back, quits on request and closes the note', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.answer('tray_shown', () => false);
    native.fail('quit_app', 'ปิดไม่ได้');
    const main = await session.open(null);
    const banner = main.locator('.qz-no-tray-banner');
    await banner.waitFor();
    assert.match((await banner.locator('.qz-banner-text').textContent()) ?? '', /เปิด Quillora อีกครั้งจากรายการแอป/);
    await banner.getByRole('button', { name: 'ออกจาก Quillora' }).click();
    await eventually(() => native.callsOf('quit_app').length === 1, 'the quit');
    // A quit the native side refuses shows as any other failure.
    await eventually(async () => (await main.locator('.qz-error-banner').count()) === 1, 'the error banner');
    await banner.getByRole('button', { name: 'ปิด' }).click();
    assert.equal(await banner.count(), 0);
  });
  // With a tray there is nothing to say.
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    const main = await session.open(null);
    await main.locator('.qz-composer').waitFor();
    await eventually(() => session.native.callsOf('tray_shown').length === 1, 'the question');
    assert.equal(await main.locator('.qz-no-tray-banner').count(), 0);
  });
});

test('the consent dialog: a failed grant stays on the first view, reopening starts afresh, granting leads to the key', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.fail('grant_high_shortcut_consent', 'ไม่พบโฟลเดอร์ผู้ใช้');
    const main = await session.open(null);
    const dialog = main.getByRole('dialog');
    await main.locator('.qz-composer').waitFor();
    await main.getByRole('tab', { name: /ประวัติ/ }).click();

    await native.emit('high-consent-request', null);
    await dialog.waitFor();
    assert.equal(await dialog.locator('h2').textContent(), 'แก้คำด้วย AI(Max) • Super+Shift+M');
    assert.equal(await main.evaluate(() => document.activeElement?.textContent), 'ใช้เลย');
    await dialog.getByRole('button', { name: 'ใช้เลย' }).click();
    await eventually(async () => (await dialog.locator('.qz-dialog-failure').count()) === 1, 'the failure');
    assert.equal(await dialog.locator('.qz-dialog-failure').textContent(), 'ไม่พบโฟลเดอร์ผู้ใช้');
    assert.equal(await dialog.getByRole('button', { name: 'ใช้เลย' }).count(), 1, 'still the first view');

    await main.keyboard.press('Escape');
    await eventually(async () => (await dialog.count()) === 0, 'Escape to close');
    await native.emit('high-consent-request', null);
    await dialog.waitFor();
    assert.equal(await dialog.locator('.qz-dialog-failure').count(), 0, 'a fresh dialog');
    await main.locator('.qz-backdrop').click({ position: { x: 3, y: 3 } });
    assert.equal(await dialog.count(), 0);

    native.answer('grant_high_shortcut_consent', () => null);
    await native.emit('high-consent-request', null);
    await dialog.getByRole('button', { name: 'ใช้เลย' }).click();
    await eventually(async () => (await dialog.locator('h2').textContent()) === 'พร้อมใช้แล้ว', 'the granted view');
    // A second request while open changes nothing.
    await native.emit('high-consent-request', null);
    assert.equal(await dialog.locator('h2').textContent(), 'พร้อมใช้แล้ว');
    assert.equal(await dialog.locator('.qz-dialog-warning').textContent(), 'ยังไม่ได้ใส่ Gemini API Key — ต้องใส่ก่อนถึงจะใช้ได้');
    await dialog.getByRole('button', { name: 'ใส่ API Key' }).click();
    assert.equal(await dialog.count(), 0);
    assert.equal(await main.getByRole('tab', { name: 'ตั้งค่า AI' }).getAttribute('aria-selected'), 'true');

    // With a key configured the granted view only confirms.
    native.answer('get_gemini_key_status', () => ({ configured: true, hint: 'x9Qz' }));
    const second = await session.open(null);
    await eventually(() => native.callsOf('get_gemini_key_status', 'main').length >= 2, 'the key status');
    await new Promise((resolve) => setTimeout(resolve, 100));
    await native.emit('high-consent-request', null, 'main');
    const secondDialog = second.getByRole('dialog');
    await secondDialog.getByRole('button', { name: 'ใช้เลย' }).click();
    await eventually(async () => (await secondDialog.locator('h2').textContent()) === 'พร้อมใช้แล้ว', 'granted');
    assert.equal(await secondDialog.getByRole('button', { name: 'ใส่ API Key' }).count(), 0);
    assert.equal(await secondDialog.locator('.qz-dialog-warning').count(), 0);
    await secondDialog.getByRole('button', { name: 'ตกลง' }).click();
    assert.equal(await secondDialog.count(), 0);
  });
});

test('the credits close on the backdrop and their button, not on Escape or a click inside', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    const main = await session.open(null);
    const dialog = main.getByRole('dialog');
    await main.getByRole('button', { name: 'ลิขสิทธิ์ Open Source & เครดิตโมเดล' }).click();
    await dialog.waitFor();
    const corpus = dialog.locator('.qz-credits-row', { hasText: 'Thai National Corpus' });
    assert.equal(await corpus.locator('.qz-credits-licence').textContent(), 'CC0-1.0');
    assert.deepEqual(await dialog.locator('.qz-credits-licence').first().textContent(), 'Apache License 2.0');
    await main.keyboard.press('Escape');
    await dialog.locator('.qz-credits-note').first().click();
    assert.equal(await dialog.count(), 1);
    await main.locator('.qz-backdrop').click({ position: { x: 3, y: 3 } });
    assert.equal(await dialog.count(), 0);
    await main.getByRole('button', { name: 'ลิขสิทธิ์ Open Source & เครดิตโมเดล' }).click();
    await dialog.getByRole('button', { name: 'ปิด' }).click();
    assert.equal(await dialog.count(), 0);
  });
});
