// The main window's composer: what starts a fix, what it sends, what it
// shows, the copy confirmation, the level chip and the keyboard's opacity row.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { answerMainWindowStart, deferred } from '../harness/main_window';
import { eventually, inSession } from '../harness/session';

const answer = (fixed: string, engine: string, latency_ms: number) => ({ original: '', fixed, engine, latency_ms });

test('a fix sends the text as typed, one at a time, and a failure keeps the last result', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    let pending = deferred<unknown>();
    native.answer('fix_text', () => pending.promise);
    const main = await session.open(null);
    const input = main.getByPlaceholder('พิมพ์หรือวางข้อความที่อยากแก้...');
    const fixButton = main.getByRole('button', { name: 'แก้คำ', exact: true });
    const layoutButton = main.getByRole('button', { name: 'สลับภาษา ไทย ⇄ อังกฤษ (Super+Shift+L)' });
    const result = main.locator('.qz-result-engine');
    const banner = main.locator('.qz-error-banner');

    // Blanks only: nothing can start a fix.
    await input.fill('  \n\t ');
    assert.equal(await fixButton.isDisabled(), true);
    assert.equal(await layoutButton.isDisabled(), true);
    await input.press('Meta+Enter');
    await input.press('Control+Enter');
    assert.equal(native.callsOf('fix_text').length, 0);

    await input.fill('  l;ylfu \n');
    assert.equal(await fixButton.isEnabled(), true);
    await input.press('Control+Enter');
    await eventually(() => native.callsOf('fix_text').length === 1, 'the fix');
    assert.deepEqual(native.callsOf('fix_text')[0].args, { text: '  l;ylfu \n', instantLayoutOnly: false });
    // While it runs nothing starts another, and the keys add no line break.
    await eventually(() => fixButton.isDisabled(), 'the fix button to wait');
    assert.equal(await layoutButton.isDisabled(), true);
    assert.equal(await main.locator('.qz-fix-spinner').count(), 1);
    await input.press('Meta+Enter');
    await input.press('Control+Enter');
    await fixButton.click({ force: true });
    assert.equal(await input.inputValue(), '  l;ylfu \n');
    pending.resolve(answer('สวัสดี', 'offline', 3));
    await eventually(async () => (await result.textContent()) === 'offline • 3 ms', 'the result line');
    assert.equal(await main.locator('.qz-result-text').textContent(), 'สวัสดี');
    assert.equal(native.callsOf('fix_text').length, 1);
    assert.equal(await input.inputValue(), '  l;ylfu \n', 'the composer keeps its text');

    // The globe button fixes the layout only.
    pending = deferred();
    pending.resolve(answer('สวัสดี', 'layout', 0));
    await layoutButton.click();
    await eventually(async () => (await result.textContent()) === 'layout • 0 ms', 'the layout result');
    assert.equal(native.callsOf('fix_text')[1].args.instantLayoutOnly, true);

    native.fail('fix_text', 'ยังไม่ได้เปิด Ollama');
    await fixButton.click();
    await eventually(async () => (await banner.count()) === 1, 'the error banner');
    assert.equal(await banner.locator('.qz-banner-text').textContent(), 'ยังไม่ได้เปิด Ollama');
    assert.equal(await result.textContent(), 'layout • 0 ms', 'the last result stays');
    assert.equal(await fixButton.isEnabled(), true);

    // Starting the next fix clears the error.
    pending = deferred();
    native.answer('fix_text', () => pending.promise);
    await fixButton.click();
    await eventually(async () => (await banner.count()) === 0, 'the error banner to clear');
    pending.resolve(answer('ครับ', 'gemini • flash-lite', 812));
    await eventually(async () => (await result.textContent()) === 'gemini • flash-lite • 812 ms', 'the model result');
  });
});

test('the level chip shows what the level lacks and leads to the AI tab', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    session.native.answer('check_ollama_status', () => ({ installed: true, running: false, models: [], error: null }));
    await session.seedStorage({
      dunmarrow_settings_v2: JSON.stringify({ ai_mode: 'ollama_smart', ollama_url: 'http://192.168.1.20:11434' }),
    });
    const main = await session.open(null);
    const chip = main.locator('.qz-level-chip');
    await eventually(async () => (await chip.locator('.qz-warning-dot').count()) === 1, 'the warning dot');
    assert.equal(await chip.getAttribute('title'), 'ระดับพิมพ์ผิด: High (AI แม่นไทย)');
    assert.equal(
      await main.getByRole('switch', { name: /เดาคำ/ }).getAttribute('title'),
      'เดาวลีใช้ได้เฉพาะ Ollama ในเครื่องนี้',
    );
    assert.equal(
      await main.getByRole('switch', { name: /Auto/ }).getAttribute('title'),
      'Auto Space เปิดอยู่ — แก้คำอัตโนมัติตอนเคาะ Spacebar',
    );

    await main.getByRole('tab', { name: /ประวัติ/ }).click();
    await chip.click();
    const setup = main.locator('.qz-setup-button');
    assert.equal(await setup.textContent(), 'ยังไม่ได้เปิด Ollama — ตั้งค่า ›');
    assert.equal(await main.locator('.qz-level-popup-hint').textContent(), 'ผิดหลายคำ/คำติดกัน • แม่นไทยสูง (RAM 3.2 GB) • ในเครื่อง 100%');
    await setup.click();
    assert.equal(await main.locator('.qz-level-popup').count(), 0);
    assert.equal(await main.getByRole('tab', { name: 'ตั้งค่า AI' }).getAttribute('aria-selected'), 'true');

    // Escape and a press outside close the pop-up; a move to Max asks first.
    await chip.click();
    await main.keyboard.press('Escape');
    assert.equal(await main.locator('.qz-level-popup').count(), 0);
    await chip.click();
    await main.locator('.qz-title').click();
    assert.equal(await main.locator('.qz-level-popup').count(), 0);
    await chip.click();
    await main.locator('.qz-level-popup .qz-slider-input').fill('3');
    await main.getByRole('alertdialog').waitFor();
    assert.equal(await main.getByRole('alertdialog').locator('li').count(), 3);
    await main.getByRole('button', { name: 'เข้าใจแล้ว ใช้ Max' }).click();
    await eventually(async () => (await chip.locator('.qz-level-chip-label').textContent()) === 'Max', 'Max');
    assert.equal(await chip.locator('.qz-warning-dot').count(), 1, 'no Gemini key yet');
  });
});

test('the keyboard button and the opacity row follow "keymap-state"', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    await session.seedStorage({ dunmarrow_keymap_opacity: '0.5' });
    const main = await session.open(null);
    await eventually(() => session.native.callsOf('set_keymap_opacity').length === 1, 'the start opacity');
    assert.deepEqual(session.native.callsOf('set_keymap_opacity')[0].args, { opacity: 0.5 });
    const keyboard = main.getByRole('button', { name: 'แป้นไทยลอย (Super+Shift+K)' });
    const row = main.locator('.qz-opacity-row');
    assert.equal(await row.count(), 0);

    await keyboard.click();
    await eventually(async () => (await keyboard.getAttribute('aria-pressed')) === 'true', 'the keyboard shown');
    assert.equal(session.native.callsOf('toggle_keymap').length, 1);
    assert.equal(await row.locator('.qz-opacity-value').textContent(), '82%');
    await row.locator('input').fill('35');
    await eventually(() => session.native.callsOf('set_keymap_opacity').length === 2, 'the new opacity');
    assert.deepEqual(session.native.callsOf('set_keymap_opacity')[1].args, { opacity: 0.35 });
    assert.equal(await session.storage('dunmarrow_keymap_opacity'), '0.35');
    assert.equal(await row.locator('.qz-opacity-value').textContent(), '35%');

    await session.native.emit('keymap-state', { visible: false, shifted: false, opacity: 0.35 });
    assert.equal(await row.count(), 0);
  });
});
