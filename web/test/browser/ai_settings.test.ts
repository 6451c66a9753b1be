// The main window's AI tab: the local model card with its download and
// deletion, the Gemini key panel, and what the tab shows at each level.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { HIGH_MODEL, MEDIUM_MODEL } from '../../src/settings';
import { answerMainWindowStart, deferred } from '../harness/main_window';
import { eventually, inSession } from '../harness/session';

const URL = 'http://127.0.0.1:11434';
const running = (models: string[]) => ({ installed: true, running: true, models, error: null });

test('the model card: ":latest" counts as installed, a pull shows its rounded percentage, `done` ends it, failures go to the banner', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    let status = running([`${MEDIUM_MODEL}:latest`]);
    native.answer('check_ollama_status', () => status);
    await session.seedStorage({ dunmarrow_settings_v2: JSON.stringify({ ai_mode: 'ollama_fast' }) });
    const main = await session.open(null);
    const checks = () => native.callsOf('check_ollama_status').length;
    const card = main.locator('.qz-model-card');
    const banner = main.locator('.qz-error-banner');
    const bannerText = () => banner.locator('.qz-banner-text').textContent();

    await eventually(async () => (await card.locator('.qz-model-ready').count()) === 1, 'the Medium model ready');
    assert.equal(await card.locator('.qz-model-card-title').textContent(), 'AI ในเครื่อง (เบา)');
    assert.equal(await card.locator('.qz-model-card-details').textContent(), 'เลือกคำไว • เหมาะกับเครื่องทั่วไป · 986 MB · RAM 1.5 GB');
    assert.equal(await card.getByRole('button', { name: 'ลบ AI ในเครื่อง (เบา)' }).getAttribute('title'), 'ลบไฟล์ AI เพื่อคืนพื้นที่');
    assert.equal(await main.locator('.qz-local-running-text').textContent(), 'Ollama ทำงานอยู่');

    // High has a card of its own, not installed here.
    await main.locator('.qz-level-card .qz-slider-input').fill('2');
    await eventually(async () => (await card.locator('.qz-model-card-title').textContent()) === 'AI แม่นไทย (Typhoon 2.1)', 'the High card');
    const download = card.locator('.qz-model-download');
    assert.equal(await download.textContent(), 'ดาวน์โหลด (2.6 GB)');

    // A failed pull: its text in the banner, and no refresh.
    native.fail('pull_ollama_model', 'pull model manifest: file does not exist');
    const before = checks();
    await download.click();
    await eventually(async () => (await banner.count()) === 1, 'the pull failure');
    assert.equal(await bannerText(), 'pull model manifest: file does not exist');
    await eventually(async () => (await download.textContent()) === 'ดาวน์โหลด (2.6 GB)', 'the download button back');
    assert.equal(await download.isEnabled(), true);
    assert.equal(checks(), before);

    const pull = deferred<unknown>();
    native.answer('pull_ollama_model', () => pull.promise);
    await download.click();
    await eventually(() => native.callsOf('pull_ollama_model').length === 2, 'the pull');
    assert.deepEqual(native.callsOf('pull_ollama_model')[1].args, { url: URL, model: HIGH_MODEL });
    assert.equal(await banner.count(), 0, 'a download clears the banner');
    assert.equal(await download.textContent(), '0%');
    assert.equal(await download.isDisabled(), true);
    assert.equal(await card.locator('.qz-pull-status').textContent(), 'กำลังเริ่มดาวน์โหลด...');

    const progress = { model: HIGH_MODEL, status: 'pulling 2f1f', completed: 496, total: 1000, percent: 49.6, done: false };
    await native.emit('ollama-pull-progress', progress);
    assert.equal(await download.textContent(), '50%');
    assert.equal(await card.locator('.qz-pull-fill').evaluate((fill) => fill.style.width), '50%');
    assert.equal(await card.locator('.qz-pull-status').textContent(), 'pulling 2f1f');
    // `done` ends the download before the command answers.
    await native.emit('ollama-pull-progress', { ...progress, status: 'success', completed: 1000, percent: 100, done: true });
    assert.equal(await download.textContent(), 'ดาวน์โหลด (2.6 GB)');
    assert.equal(await download.isEnabled(), true);
    assert.equal(await card.locator('.qz-pull').count(), 0);

    status = running([`${MEDIUM_MODEL}:latest`, HIGH_MODEL]);
    pull.resolve(null);
    await eventually(async () => (await card.locator('.qz-model-ready').count()) === 1, 'the High model ready after a refresh');
    assert.equal(checks(), before + 1);

    // Deleting: a failure in the banner; a success refreshes.
    native.fail('delete_ollama_model', 'model not found');
    const remove = card.getByRole('button', { name: 'ลบ AI แม่นไทย (Typhoon 2.1)' });
    await remove.click();
    await eventually(async () => (await banner.count()) === 1, 'the delete failure');
    assert.equal(await bannerText(), 'model not found');
    assert.equal(checks(), before + 1);
    native.answer('delete_ollama_model', () => null);
    status = running([`${MEDIUM_MODEL}:latest`]);
    await remove.click();
    await eventually(async () => (await download.count()) === 1, 'the download button after deleting');
    assert.deepEqual(native.callsOf('delete_ollama_model')[1].args, { url: URL, model: HIGH_MODEL });
    assert.equal(await banner.count(), 0);

    // Back at Medium its own installed state shows.
    await main.locator('.qz-level-card .qz-slider-input').fill('1');
    await eventually(async () => (await card.locator('.qz-model-ready').count()) === 1, 'the Medium card again');
  });
});

test('the Gemini key: set up, tested as typed, stored key tested with null, changed and removed, never in the console or storage', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    let keyStatus: { configured: boolean; hint: string | null } = { configured: false, hint: null };
    native.answer('get_gemini_key_status', () => keyStatus);
    native.fail('test_gemini_api', 'API key not valid. Please pass a valid API key.');
    await session.seedStorage({ dunmarrow_settings_v2: JSON.stringify({ ai_mode: 'gemini_api' }) });
    const main = await session.open(null);
    const panel = main.locator('.qz-gemini');
    const field = panel.getByPlaceholder('วาง Gemini API Key (AIza...)');
    const testKey = panel.locator('.qz-gemini-key-line .qz-button-dark');
    const message = panel.locator('.qz-gemini-message');
    const secret = '  AIzaSyQ-secret-x9Qz ';

    await field.waitFor();
    assert.deepEqual(await panel.locator('.qz-gemini-step').allTextContents(), [
      '1. เปิดเว็บ Google AI Studio (ล็อกอินบัญชี Google)เปิดเว็บรับคีย์ฟรี',
      '2. กด "Create API key" (แนะนำโปรเจกต์ใหม่ที่ไม่ได้ผูกบัตร) แล้วคัดลอกคีย์',
      '3. วางคีย์ด้านล่างแล้วกด "ทดสอบคีย์" — คีย์จะถูกบันทึกในเครื่องแบบเข้าถึงได้เฉพาะบัญชีคุณ',
    ]);
    await panel.getByRole('button', { name: 'เปิดเว็บรับคีย์ฟรี' }).click();
    await eventually(() => native.operations.some((op) => op.name === 'opener.open_url'), 'the key page');
    assert.equal(native.operations.find((op) => op.name === 'opener.open_url')!.args.url, 'https://aistudio.google.com/app/apikey');
    assert.equal(await field.getAttribute('type'), 'password');
    assert.equal(await panel.getByRole('button', { name: 'ยกเลิก' }).count(), 0, 'no cancel without a stored key');
    assert.equal(await testKey.isDisabled(), true);
    await field.fill('   ');
    assert.equal(await testKey.isDisabled(), true);

    // Sent as typed; a failure shows in rose and the field keeps the key.
    await field.fill(secret);
    await testKey.click();
    await eventually(async () => (await message.count()) === 1, 'the failure');
    assert.deepEqual(native.callsOf('test_gemini_api')[0].args, { apiKey: secret, model: 'gemini-3.5-flash-lite' });
    assert.equal(await message.textContent(), 'API key not valid. Please pass a valid API key.');
    assert.match((await message.getAttribute('class'))!, /qz-gemini-message-failure/);
    assert.equal(await field.inputValue(), secret);
    await field.press('End');
    await field.pressSequentially('1');
    assert.equal(await message.count(), 0, 'typing clears the message');
    await field.fill(secret);
    // The eye shows the key only while the user asks.
    await panel.locator('.qz-gemini-eye').click();
    assert.equal(await field.getAttribute('type'), 'text');
    await panel.locator('.qz-gemini-eye').click();
    assert.equal(await field.getAttribute('type'), 'password');

    const answered = deferred<unknown>();
    native.answer('test_gemini_api', () => answered.promise);
    await testKey.click();
    await eventually(async () => (await testKey.textContent()) === 'ทดสอบ...', 'testing');
    assert.equal(await testKey.isDisabled(), true);
    keyStatus = { configured: true, hint: 'x9Qz' };
    answered.resolve('สวัสดีครับ');
    const ready = panel.locator('.qz-gemini-ready');
    await ready.waitFor();
    assert.equal(await message.textContent(), 'ใช้งานได้ — ลองแก้ "สวัสดีคยบ" ได้ "สวัสดีครับ"');
    assert.doesNotMatch((await message.getAttribute('class'))!, /failure/);
    assert.equal(await ready.locator('.qz-gemini-ready-title').textContent(), 'Gemini พร้อมใช้');
    assert.equal(await ready.locator('.qz-gemini-ready-model').textContent(), 'gemini-3.5-flash-lite · คีย์ลงท้าย x9Qz');

    // The stored key is tested with null.
    await ready.getByRole('button', { name: 'ทดสอบ' }).click();
    await eventually(() => native.callsOf('test_gemini_api').length === 3, 'the stored key test');
    assert.deepEqual(native.callsOf('test_gemini_api')[2].args, { apiKey: null, model: 'gemini-3.5-flash-lite' });

    // Changing the key can be cancelled; the field starts empty.
    await ready.getByRole('button', { name: 'เปลี่ยนคีย์' }).click();
    assert.equal(await field.inputValue(), '');
    await field.fill('AIza-other');
    await panel.getByRole('button', { name: 'ยกเลิก' }).click();
    await ready.waitFor();
    assert.equal(await field.count(), 0);

    // The model choice goes to the settings.
    await panel.getByRole('combobox', { name: 'โมเดล Gemini' }).selectOption('gemini-3.8-flash');
    await eventually(() => native.settings.gemini_model === 'gemini-3.8-flash', 'the model pushed');
    assert.equal(await panel.locator('.qz-gemini-model-note').textContent(), 'Auto Space จะใช้ 3.5-flash-lite อัตโนมัติเพื่อให้ตอบไว');
    assert.equal(await ready.locator('.qz-gemini-ready-model').textContent(), 'gemini-3.8-flash · คีย์ลงท้าย x9Qz');

    // A failed removal keeps the configured view; a removal shows the setup again.
    native.fail('clear_gemini_api_key', 'ลบคีย์ไม่สำเร็จ: Permission denied');
    await ready.getByRole('button', { name: 'ลบ' }).click();
    await eventually(async () => (await message.textContent()) === 'ลบคีย์ไม่สำเร็จ: Permission denied', 'the removal failure');
    assert.equal(await ready.count(), 1);
    native.answer('clear_gemini_api_key', () => ({ configured: false, hint: null }));
    keyStatus = { configured: false, hint: null };
    await ready.getByRole('button', { name: 'ลบ' }).click();
    await field.waitFor();
    assert.equal(await message.count(), 0);

    const key = secret.trim();
    assert.deepEqual(session.consoleLines.filter((line) => line.includes(key)), []);
    assert.equal((await session.storage('dunmarrow_settings_v2'))?.includes(key), false);
  });
});

test('the AI tab at the Low level: the level card, the chat-language switch, and the key setup the consent dialog asks for', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    native.answer('grant_high_shortcut_consent', () => null);
    const main = await session.open(null);
    const card = main.locator('.qz-level-card');
    await card.waitFor();
    assert.equal(await card.locator('.qz-level-card-head').textContent(), 'ระดับพิมพ์ผิดLow • Offline');
    assert.deepEqual(await card.locator('.qz-level-card-stops span').allTextContents(), ['Low', 'Medium', 'High', 'Max']);
    assert.equal(await main.locator('.qz-low-note').count(), 1);
    assert.equal(await main.locator('.qz-gemini').count(), 0);
    assert.equal(await main.locator('.qz-local-setup, .qz-local-running').count(), 0);

    const slang = main.getByRole('switch', { name: 'คงภาษาแชท' });
    const description = main.locator('.qz-slang-description');
    assert.equal(await slang.getAttribute('aria-checked'), 'false');
    assert.equal(await description.textContent(), 'แก้คำทับศัพท์ให้สะกดถูกตามหลักภาษา เช่น อัพเดท→อัปเดต, แอพ→แอป, ลิงค์→ลิงก์');
    await slang.click();
    await eventually(() => native.settings.preserve_chat_slang === true, 'the switch pushed');
    assert.equal(await slang.getAttribute('aria-checked'), 'true');
    assert.equal(await description.textContent(), 'ปล่อยผ่านคำภาษาแชทและคำทับศัพท์ที่นิยมพิมพ์ เช่น อัพเดต, แอพ, ลิงค์, มั้ย, ป่าว');

    // A move to Max from here asks first, as everywhere.
    await card.locator('.qz-slider-input').fill('3');
    await main.getByRole('alertdialog').waitFor();
    await main.getByRole('button', { name: 'ยกเลิก' }).click();
    assert.equal(await card.locator('.qz-level-card-label').textContent(), 'Low');

    await main.getByRole('tab', { name: /ประวัติ/ }).click();
    await native.emit('high-consent-request', null);
    await main.getByRole('button', { name: 'ใช้เลย' }).click();
    await main.getByRole('button', { name: 'ใส่ API Key' }).click();
    await main.locator('.qz-low-note').waitFor();
    assert.equal(await main.locator('.qz-gemini-setup').count(), 1, 'the key setup under the Low note');
  });
});
