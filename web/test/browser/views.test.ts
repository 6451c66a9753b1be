// The settings-holding views together, the theme between windows, the Max
// warning, the keyboard tile's key caps, and the security policy of every view.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { cspViolations, eventually, inSession } from '../harness/session';

const SETTINGS_KEY = 'dunmarrow_settings_v2';

test('every view loads under its security policy without a violation', async () => {
  await inSession(async (session) => {
    const views = [null, 'popover', 'keymap', 'suggest', 'hud', 'glow', 'settings'];
    const pages = [];
    for (const view of views) pages.push(await session.open(view));
    await session.native.emit('suggest-show', { seq: 1, kind: 'word', typed: 'สวั', insert: 'สดี', options: ['สดี'] });
    await session.native.emit('hud-state', { status: 'loading', message: 'กำลังแก้…' });
    await session.native.emit('glow-show', { seq: 1, pad: 18 });
    for (const [i, page] of pages.entries()) {
      const view = views[i];
      // The inline boot script ran by its digest: the transparent mode is set.
      const modes = await page.evaluate(() => [
        document.documentElement.classList.contains('hud-mode'),
        document.body.classList.contains('hud-mode'),
      ]);
      const small = view !== null && view !== 'settings';
      assert.deepEqual(modes, [small, small], `hud-mode of ${view}`);
      assert.deepEqual(await cspViolations(page), [], `violations in ${view}`);
    }
    // The policy is in force: a script the page did not ship does not run,
    // and nothing reaches the network.
    const outside = await pages[0].evaluate(async (base) => {
      const script = document.createElement('script');
      script.textContent = 'window.injectedRan = true;';
      document.head.append(script);
      const fetched = await fetch(`${base}/logo.png`).then(
        () => 'fetched',
        () => 'refused',
      );
      return [(window as any).injectedRan === true, fetched];
    }, session.base);
    assert.deepEqual(outside, [false, 'refused']);
    assert.ok(await pages[0].locator('.qz-title').isVisible(), 'the main window draws its view');
    assert.ok(await pages[6].locator('.qz-title').isVisible(), 'an unknown view shows the main window');
    assert.deepEqual(session.consoleLines.filter((line) => line.includes('page error')), []);
  });
});

test('a change in the quick panel reaches the main window through "settings-updated", without an echo', async () => {
  await inSession(async (session) => {
    const main = await session.open(null);
    await eventually(() => session.storage(SETTINGS_KEY), 'the main window to keep the native settings');
    // The panel finds the main window's copy and pushes it once at its start.
    const panel = await session.open('popover');
    await eventually(() => session.native.callsOf('update_settings', 'popover').length === 1, 'the panel to start');
    assert.equal(await main.locator('.qz-level-card-label').textContent(), 'Low');

    await panel.getByRole('button', { name: /Auto/ }).click();
    await panel.locator('.qz-slider-input').fill('1');
    await eventually(async () => (await main.locator('.qz-level-card-label').textContent()) === 'Medium', 'Medium in main');
    const pushes = session.native.callsOf('update_settings');
    assert.deepEqual(
      pushes.map((call) => [call.label, call.args.settings.auto_fix_on_space, call.args.settings.ai_mode]),
      [
        ['main', true, 'offline_only'],
        ['popover', true, 'offline_only'],
        ['popover', false, 'offline_only'],
        ['popover', false, 'ollama_fast'],
      ],
    );
    assert.equal(JSON.parse((await session.storage(SETTINGS_KEY))!).ai_mode, 'ollama_fast');
    assert.equal(await panel.locator('.qz-tile').first().locator('.qz-tile-state').textContent(), 'ปิดอยู่');
  });
});

test('the theme picked in the main window reaches the other views, which do not store it', async () => {
  await inSession(async (session) => {
    await session.seedStorage({ dunmarrow_theme: 'blue' });
    const panel = await session.open('popover', { colorScheme: 'dark' });
    const pill = await session.open('suggest');
    const hud = await session.open('hud', { colorScheme: 'dark' });
    const dark = (page: typeof panel) => page.evaluate(() => document.documentElement.classList.contains('dark'));
    // An unknown stored mode is "system": the panel follows its dark system.
    assert.equal(await dark(panel), true);
    assert.equal(await dark(pill), false);

    const main = await session.open(null);
    await main.getByRole('radio', { name: 'Dark' }).click();
    await eventually(async () => (await dark(pill)) && (await dark(panel)), 'dark everywhere');
    assert.equal(await dark(main), true);
    assert.equal(await dark(hud), false, 'the HUD keeps its own colours');
    assert.equal(await session.storage('dunmarrow_theme'), 'dark');

    await main.getByRole('radio', { name: 'Light' }).click();
    await eventually(async () => !(await dark(pill)) && !(await dark(panel)), 'light everywhere');

    // "system" follows the system's scheme as it changes.
    await main.getByRole('radio', { name: 'ตามระบบ' }).click();
    await eventually(async () => (await dark(panel)) === true, 'the panel to follow its dark system');
    await pill.emulateMedia({ colorScheme: 'dark' });
    await eventually(() => dark(pill), 'the pill to follow the system into dark');
    await panel.emulateMedia({ colorScheme: 'light' });
    await eventually(async () => !(await dark(panel)), 'the panel to follow the system into light');
    const emitted = session.native.operations.filter((op) => op.name === 'event.emit').map((op) => op.args.payload);
    assert.deepEqual(emitted, ['system', 'dark', 'light', 'system']);
    // The title bars the shell draws follow the pick; "system" gives them back to the desktop.
    const titleBars = session.native.operations.filter((op) => op.name === 'app.set_theme').map((op) => op.args.theme);
    assert.deepEqual(titleBars, [null, 'dark', 'light', null]);
  });
});

test('moving to Max opens the warning and changes nothing until it is confirmed', async () => {
  await inSession(async (session) => {
    const panel = await session.open('popover');
    // A first start: the store adopts the native settings and pushes them back once.
    await eventually(() => session.native.callsOf('update_settings').length === 1, 'the store to start');
    const slider = panel.locator('.qz-slider-input');
    const dialog = panel.getByRole('alertdialog');
    const closed = () => eventually(async () => (await dialog.count()) === 0, 'the warning to close');

    await slider.fill('3');
    await dialog.waitFor();
    assert.equal(await dialog.locator('li').count(), 0, 'the compact form has no bullet points');
    assert.equal(await panel.locator(':focus').textContent(), 'ยกเลิก');
    assert.equal(await slider.inputValue(), '0');
    await dialog.getByRole('button', { name: 'ยกเลิก' }).click();
    await closed();

    await slider.fill('3');
    await dialog.waitFor();
    await panel.keyboard.press('Escape');
    await closed();
    await slider.fill('3');
    await dialog.waitFor();
    await panel.locator('.qz-backdrop').click({ position: { x: 2, y: 2 } });
    await closed();
    assert.equal(session.native.callsOf('update_settings').length, 1);

    await slider.fill('3');
    await dialog.getByRole('button', { name: 'เข้าใจแล้ว ใช้ Max' }).click();
    await eventually(() => session.native.callsOf('update_settings').length === 2, 'the push of Max');
    assert.equal(session.native.callsOf('update_settings')[1].args.settings.ai_mode, 'gemini_api');
    await eventually(async () => (await panel.locator('.qz-panel-level-name').textContent()) === 'Max · Gemini', 'Max shown');

    // Down from Max applies at once.
    await slider.fill('2');
    await eventually(() => session.native.callsOf('update_settings').length === 3, 'the push of High');
    assert.equal(session.native.callsOf('update_settings')[2].args.settings.ai_mode, 'ollama_smart');
    assert.equal(await dialog.count(), 0);
  });
});

test('the full warning in the main window has its three points', async () => {
  await inSession(async (session) => {
    const main = await session.open(null);
    await main.locator('.qz-slider-input').fill('3');
    assert.deepEqual(await main.getByRole('alertdialog').locator('li').allTextContents(), [
      'อย่าใช้กับรหัสผ่าน ข้อมูลส่วนตัว หรือข้อมูลลับของงาน',
      'เดาคำยังทำในเครื่องเหมือนเดิม',
      'อยากให้อยู่ในเครื่อง 100% ให้ใช้ Low, Medium หรือ High',
    ]);
  });
});

const KEY_LABELS: [string, string][] = [
  ['Cmd+Shift+K', 'Super+Shift+K'],
  ['Ctrl+Alt+T', 'Ctrl+Alt+T'],
  ['command + OPTION + shift + [', 'Super+Alt+Shift+['],
];

test('the keyboard tile names the keymap accelerator\'s keys', async () => {
  await inSession(async (session) => {
    const panel = await session.open('popover');
    const state = panel.locator('.qz-tile').nth(2).locator('.qz-tile-state');
    const keys = panel.locator('.qz-tile').nth(2).locator('.qz-tile-keys');
    await eventually(async () => (await keys.textContent()) === 'Super+Shift+K', 'the default caps');
    assert.equal(await state.textContent(), 'ซ่อนอยู่');
    for (const [accelerator, label] of KEY_LABELS) {
      await session.native.emit('shortcuts-updated', {
        fix: 'Cmd+Shift+F',
        fix_max: 'Cmd+Shift+M',
        layout: 'Cmd+Shift+L',
        highlight_prev: 'Cmd+Shift+[',
        undo: 'Cmd+Shift+U',
        keymap: accelerator,
      });
      assert.equal(await keys.textContent(), label, accelerator);
    }
    // Shown from elsewhere (the keyboard's own close button, the shortcut):
    await panel.locator('.qz-tile').nth(2).click();
    await eventually(async () => (await state.textContent()) === 'แสดงอยู่', 'the tile to follow "keymap-state"');
  });
});

test('the quick panel buttons call their commands', async () => {
  await inSession(async (session) => {
    const panel = await session.open('popover');
    await panel.getByRole('button', { name: 'เปิด Quillora' }).click();
    await panel.getByRole('button', { name: 'ออก' }).click();
    await eventually(() => session.native.callsOf('quit_app').length === 1, 'quit_app');
    assert.equal(session.native.callsOf('show_main_window').length, 1);
  });
});
