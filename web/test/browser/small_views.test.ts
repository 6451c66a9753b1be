// The suggestion pill, the HUD pill and the glow: what each draws from its events.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, inSession } from '../harness/session';

test('the suggestion pill draws its split, measures itself and reports the size for its own seq', async () => {
  await inSession(async (session) => {
    const pill = await session.open('suggest');
    const parts = () =>
      pill.evaluate(() =>
        [...document.querySelectorAll('.qz-suggest-pill > *')].map((el) => `${el.className}=${el.textContent}`),
      );

    await session.native.emit('suggest-show', { seq: 7, kind: 'word', typed: 'สวั', insert: 'สดี', options: ['สดี'] });
    assert.deepEqual(await parts(), ['qz-suggest-text qz-suggest-text-wide=สวัสดี', 'qz-keycap=Tab']);
    assert.equal(await pill.locator('.qz-suggest-grey').textContent(), 'สวั');
    assert.equal(await pill.locator('.qz-suggest-dark').textContent(), 'สดี');
    const box = (await pill.locator('.qz-suggest-pill').boundingBox())!;
    const measured = await eventually(() => session.native.callsOf('suggest_measured')[0], 'the measure');
    assert.deepEqual(measured.args, { seq: 7, width: Math.ceil(box.width), height: Math.ceil(box.height) });
    assert.equal(measured.args.height, 32);

    // A tone mark first: the last base letter moves over to the dark part.
    await session.native.emit('suggest-show', { seq: 8, kind: 'word', typed: 'กิน', insert: '\u0E48ข้าว', options: [] });
    assert.equal(await pill.locator('.qz-suggest-grey').textContent(), 'กิ');
    assert.equal(await pill.locator('.qz-suggest-dark').textContent(), 'น\u0E48ข้าว');

    await session.native.emit('suggest-show', {
      seq: 9,
      kind: 'word',
      typed: 'ทำ',
      insert: 'งาน',
      options: ['งาน', 'ให้', 'ไม่'],
    });
    assert.deepEqual(await pill.locator('.qz-keycap').allTextContents(), ['Super+1', 'Super+2', 'Super+3']);
    assert.equal(await pill.locator('.qz-suggest-separator').count(), 2);
    const weights = await pill.evaluate(() =>
      [...document.querySelectorAll('.qz-suggest-dark')].map((el) => getComputedStyle(el).fontWeight),
    );
    assert.deepEqual(weights, ['500', '400', '400']);

    await session.native.emit('suggest-show', { seq: 10, kind: 'phrase', typed: 'ไป', insert: ' กินข้าวกัน', options: [] });
    assert.equal(await pill.locator('.qz-suggest-sparkle').count(), 1);
    assert.equal(await pill.locator('.qz-suggest-grey').count(), 0);
    assert.deepEqual(await pill.locator('.qz-keycap').allTextContents(), ['Tab']);

    await eventually(() => session.native.callsOf('suggest_measured').length === 4, 'four measures');
    assert.deepEqual(session.native.callsOf('suggest_measured').map((call) => call.args.seq), [7, 8, 9, 10]);

    await session.native.emit('suggest-hide', {});
    await session.native.emit('suggest-hide', {});
    assert.equal(await pill.locator('.qz-suggest-pill').count(), 0);
    assert.equal(session.native.callsOf('suggest_measured').length, 4, 'hiding measures nothing');
  });
});

const HUD_STATES: { status: string; message: string; shown: boolean; icon: string | null; colour: string }[] = [
  { status: 'loading', message: 'กำลังแก้…', shown: true, icon: 'qz-hud-spinner', colour: 'rgb(255, 255, 255)' },
  { status: 'done', message: 'แก้แล้ว', shown: true, icon: 'qz-hud-icon-done', colour: 'rgb(255, 255, 255)' },
  { status: 'error', message: 'ผิดพลาด', shown: true, icon: 'qz-hud-icon-error', colour: 'rgb(255, 228, 230)' },
  { status: 'fixing', message: 'Auto Space', shown: true, icon: null, colour: 'rgb(255, 255, 255)' },
  { status: 'strange', message: 'x', shown: true, icon: null, colour: 'rgb(255, 255, 255)' },
  { status: 'idle', message: '', shown: false, icon: null, colour: 'rgb(255, 255, 255)' },
];

test('the HUD pill draws each status with its colours and icon, and fades out when idle', async () => {
  await inSession(async (session) => {
    const hud = await session.open('hud');
    const pill = hud.locator('.qz-hud-pill');
    assert.equal(await pill.evaluate((el) => el.classList.contains('qz-hud-shown')), false, 'idle at start');
    for (const state of HUD_STATES) {
      await session.native.emit('hud-state', { status: state.status, message: state.message });
      const drawn = await pill.evaluate((el) => {
        // The end of the 150 ms change, without waiting for it.
        el.getAnimations().forEach((animation) => animation.finish());
        return {
        shown: el.classList.contains('qz-hud-shown'),
        icon: el.querySelector('.qz-hud-icon')?.className.replace('qz-hud-icon ', '') ?? null,
        colour: getComputedStyle(el).color,
        message: el.querySelector('.qz-hud-message')!.textContent,
        };
      });
      assert.deepEqual(drawn, { shown: state.shown, icon: state.icon, colour: state.colour, message: state.message }, state.status);
    }
    // Hidden means faded and shrunk, over 150 ms.
    const hidden = await pill.evaluate((el) => {
      const style = getComputedStyle(el);
      el.getAnimations().forEach((animation) => animation.finish());
      return [getComputedStyle(el).opacity, style.transitionDuration];
    });
    assert.deepEqual(hidden, ['0', '0.15s']);

    await session.native.emit('hud-state', { status: 'error', message: 'ข้อความยาวมาก '.repeat(20) });
    const fits = await hud.evaluate(() => {
      const message = document.querySelector('.qz-hud-message')!;
      const pillBox = document.querySelector('.qz-hud-pill')!.getBoundingClientRect();
      return [message.getBoundingClientRect().width <= 300, getComputedStyle(message).textOverflow, pillBox.width <= 360];
    });
    assert.deepEqual(fits, [true, 'ellipsis', true]);
  });
});

test('the glow starts over on a new seq only', async () => {
  await inSession(async (session) => {
    const glow = await session.open('glow');
    assert.equal(await glow.locator('.qz-glow-box').count(), 0, 'nothing before the first event');
    await session.native.emit('glow-show', { seq: 1, pad: 18 });
    const placed = await glow.evaluate(() => {
      const box = document.querySelector('.qz-glow-box')!.getBoundingClientRect();
      return [getComputedStyle(document.querySelector('.qz-glow-box')!).top, box.left];
    });
    assert.equal(placed[0], '15px', 'the band lies pad - 3 inside the window');

    // Hold every animation part-way, as if 1 s had passed.
    const hold = () =>
      glow.evaluate(() =>
        document.getAnimations().forEach((animation) => {
          animation.pause();
          animation.currentTime = 1000;
        }),
      );
    const times = () =>
      glow.evaluate(() =>
        document.getAnimations().map((animation) => [animation.playState, Number(animation.currentTime)]),
      );
    await hold();
    await session.native.emit('glow-show', { seq: 1, pad: 18 });
    assert.deepEqual(await times(), [
      ['paused', 1000],
      ['paused', 1000],
      ['paused', 1000],
      ['paused', 1000],
    ]);

    await session.native.emit('glow-show', { seq: 2, pad: 18 });
    const restarted = await times();
    assert.equal(restarted.length, 4);
    for (const [state, time] of restarted) {
      assert.equal(state, 'running');
      assert.ok(Number(time) < 1000, `animation restarted at ${time}`);
    }
    assert.deepEqual(
      await glow.evaluate(() => document.getAnimations().map((a) => (a as CSSAnimation).animationName).sort()),
      ['qz-glow-box', 'qz-glow-spark', 'qz-glow-spark', 'qz-glow-sweep'],
    );
  });
});

test('with reduced motion the glow is over almost at once', async () => {
  await inSession(async (session) => {
    const glow = await session.open('glow', { reducedMotion: true });
    await session.native.emit('glow-show', { seq: 1, pad: 18 });
    const timings = await glow.evaluate(() =>
      document.getAnimations().map((animation) => {
        const timing = animation.effect!.getComputedTiming();
        return [timing.duration, timing.delay];
      }),
    );
    assert.deepEqual(timings, [
      [10, 0],
      [10, 0],
      [10, 0],
      [10, 0],
    ]);
  });
});
