// The settings store of the main window and the quick panel: how a stored
// copy is read and pushed, the first start without one, and the failures of
// both paths.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { DEFAULT_SETTINGS, HIGH_MODEL } from '../../src/settings';
import { eventually, inSession } from '../harness/session';

const SETTINGS_KEY = 'dunmarrow_settings_v2';
const DEFAULTS = { ...DEFAULT_SETTINGS };

const NORMALISATION: { stored: Record<string, unknown>; pushed: Record<string, unknown> }[] = [
  // An older page's local level: its model tells Medium from High.
  { stored: { ai_mode: 'ollama', ollama_model: 'llama-4b' }, pushed: { ai_mode: 'ollama_smart', ollama_model: HIGH_MODEL } },
  { stored: { ai_mode: 'ollama', ollama_model: 'typhoon-x' }, pushed: { ai_mode: 'ollama_smart', ollama_model: HIGH_MODEL } },
  { stored: { ai_mode: 'ollama', ollama_model: 'mistral' }, pushed: { ai_mode: 'ollama_fast', ollama_model: 'qwen2.5:1.5b' } },
  // An unknown mode is Low, and the model text stays.
  { stored: { ai_mode: 'gemini', ollama_model: 'mistral' }, pushed: { ai_mode: 'offline_only', ollama_model: 'mistral' } },
  { stored: { ai_mode: 'gemini_api', ollama_model: '' }, pushed: { ai_mode: 'gemini_api', ollama_model: 'qwen2.5:1.5b' } },
  { stored: { ai_mode: 'ollama_fast', ollama_model: HIGH_MODEL }, pushed: { ai_mode: 'ollama_fast', ollama_model: 'qwen2.5:1.5b' } },
  // Retired Gemini models give way to the current one; others stay.
  { stored: { gemini_model: 'gemini-3.6-flash' }, pushed: { gemini_model: 'gemini-3.5-flash-lite' } },
  { stored: { gemini_model: 'gemini-2.5-flash' }, pushed: { gemini_model: 'gemini-3.5-flash-lite' } },
  { stored: { gemini_model: 'gemini-3.8-flash' }, pushed: { gemini_model: 'gemini-3.8-flash' } },
  // Switches by truthiness; a missing key keeps its default; other keys go.
  {
    stored: { auto_fix_on_space: 0, preserve_chat_slang: 'yes', ghost_text_enabled: null, extra: 1 },
    pushed: { auto_fix_on_space: false, preserve_chat_slang: true, ghost_text_enabled: false },
  },
  { stored: { ollama_url: 'http://10.0.0.2:11434', ollama_keep_alive: 30 }, pushed: { ollama_url: 'http://10.0.0.2:11434', ollama_keep_alive: '30' } },
];

test('a stored copy is read through the normalisation and pushed whole', async () => {
  await inSession(async (session) => {
    for (const { stored, pushed } of NORMALISATION) {
      session.native.calls.splice(0);
      await session.seedStorage({ [SETTINGS_KEY]: JSON.stringify(stored) });
      const page = await session.open(null);
      const call = await eventually(() => session.native.callsOf('update_settings')[0], 'the push');
      const expected = { ...DEFAULTS, ...pushed };
      assert.deepEqual(call.args.settings, expected, JSON.stringify(stored));
      assert.deepEqual(Object.keys(call.args.settings), Object.keys(DEFAULTS), 'exactly the eight keys, in order');
      assert.equal(session.native.callsOf('get_settings').length, 0);
      await page.close();
    }
  });
});

test('an old Gemini key in the stored copy is handed over once, then dropped from storage', async () => {
  await inSession(async (session) => {
    await session.seedStorage({ [SETTINGS_KEY]: JSON.stringify({ ai_mode: 'gemini_api', gemini_api_key: '  AIza-old  ' }) });
    await session.open(null);
    await eventually(() => session.native.callsOf('get_gemini_key_status').length > 0, 'the key status');
    assert.deepEqual(session.native.callsOf('save_gemini_api_key').map((call) => call.args), [{ apiKey: 'AIza-old' }]);
    // In order among the store's own calls; the main window's other parts start theirs meanwhile.
    const storeCalls = ['save_gemini_api_key', 'update_settings', 'get_gemini_key_status'];
    const names = session.native.calls.map((call) => call.name).filter((name) => storeCalls.includes(name));
    assert.deepEqual(names.slice(0, 3), storeCalls);
    const kept = JSON.parse((await session.storage(SETTINGS_KEY))!);
    assert.equal(kept.gemini_api_key, undefined);
    assert.equal(kept.ai_mode, 'gemini_api');
  });
});

test('a key that cannot be handed over stays stored and is handed over at the next start', async () => {
  await inSession(async (session) => {
    session.native.fail('save_gemini_api_key', 'บันทึกไม่ได้');
    await session.seedStorage({ [SETTINGS_KEY]: JSON.stringify({ ai_mode: 'gemini_api', gemini_api_key: 'AIza-old' }) });
    const first = await session.open(null);
    const call = await eventually(() => session.native.callsOf('update_settings')[0], 'the push');
    assert.equal(call.args.settings.ai_mode, 'gemini_api');
    assert.equal(call.args.settings.gemini_api_key, undefined, 'the key never travels with the settings');
    await eventually(() => session.native.callsOf('get_gemini_key_status').length > 0, 'the key status');
    assert.ok(session.consoleLines.some((line) => line.includes('Failed to migrate Gemini key: บันทึกไม่ได้')));
    // The broadcast that follows the push is stored with the key still in it.
    assert.equal(JSON.parse((await session.storage(SETTINGS_KEY))!).gemini_api_key, 'AIza-old');
    await first.close();

    session.native.answer('save_gemini_api_key', () => null);
    await session.open(null);
    await eventually(() => session.native.callsOf('save_gemini_api_key').length === 2, 'the second hand-over');
    await eventually(
      async () => JSON.parse((await session.storage(SETTINGS_KEY))!).gemini_api_key === undefined,
      'the key to leave the stored copy',
    );
  });
});

test('a blank old key is no key: nothing is handed over', async () => {
  await inSession(async (session) => {
    await session.seedStorage({ [SETTINGS_KEY]: JSON.stringify({ gemini_api_key: '   ' }) });
    await session.open(null);
    await eventually(() => session.native.callsOf('get_gemini_key_status').length > 0, 'the key status');
    assert.equal(session.native.callsOf('save_gemini_api_key').length, 0);
    assert.equal(JSON.parse((await session.storage(SETTINGS_KEY))!).gemini_api_key, undefined);
  });
});

test('without a stored copy the native side is asked, and its answer is kept and pushed back', async () => {
  await inSession(async (session) => {
    session.native.settings = { ...DEFAULTS, ai_mode: 'ollama', ollama_model: 'x-4b', auto_fix_on_space: false };
    await session.open(null);
    const kept = await eventually(async () => session.storage(SETTINGS_KEY), 'the stored answer');
    const adopted = { ...DEFAULTS, ai_mode: 'ollama_smart', ollama_model: HIGH_MODEL, auto_fix_on_space: false };
    assert.deepEqual(JSON.parse(kept!), adopted);
    assert.ok(session.native.callsOf('get_gemini_key_status').length > 0);
    // The native side's switches are off until a push, whatever it answered.
    const call = await eventually(() => session.native.callsOf('update_settings')[0], 'the push');
    assert.deepEqual(call.args.settings, adopted);
  });
});

for (const stored of [null, 'not json {']) {
  test(`when get_settings fails too (stored: ${stored}), the defaults are stored and pushed`, async () => {
    await inSession(async (session) => {
      if (stored !== null) await session.seedStorage({ [SETTINGS_KEY]: stored });
      session.native.fail('get_settings', 'no settings');
      await session.open(null);
      const call = await eventually(() => session.native.callsOf('update_settings')[0], 'the push');
      assert.deepEqual(call.args.settings, DEFAULTS);
      assert.deepEqual(JSON.parse((await session.storage(SETTINGS_KEY))!), DEFAULTS);
      assert.equal(session.native.callsOf('get_settings').length, 1);
    });
  });
}

test('a failed push leaves the page its copy and says so on the console', async () => {
  await inSession(async (session) => {
    session.native.fail('update_settings', 'ไม่ได้');
    await session.seedStorage({ [SETTINGS_KEY]: JSON.stringify({ ai_mode: 'ollama_fast' }) });
    const page = await session.open(null);
    await eventually(() => session.consoleLines.some((line) => line.includes('Failed to update settings: ไม่ได้')), 'the console line');
    assert.equal(JSON.parse((await session.storage(SETTINGS_KEY))!).ai_mode, 'ollama_fast');
    assert.equal(await page.locator('.qz-level-card-label').textContent(), 'Medium');
  });
});
