// The floating keyboard: typing with its layers, opacity, the window's
// bounds, moving and resizing, and the marks drawn as cut-outs.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { type Page, eventually, inSession } from '../harness/session';

const BOUNDS_KEY = 'dunmarrow_keymap_bounds';

const key = (page: Page, label: string) => page.locator(`.qz-kb-key[data-key="${label.replace('\\', '\\\\')}"]`);
const typed = (session: { native: { callsOf(name: string): { args: Record<string, any> }[] } }) =>
  session.native.callsOf('keymap_type').map((call) => call.args.text);

test('keys type their layer: physical Shift, the latch, and nothing but the primary button', async () => {
  await inSession(async (session) => {
    session.native.keymapVisible = true;
    const page = await session.open('keymap');
    const badge = page.locator('.qz-kb-badge');
    await page.locator('.qz-kb-visible').waitFor();
    assert.equal(await page.locator('.qz-kb-key').count(), 47);
    assert.equal(await page.locator('.qz-kb-shift').count(), 2);
    assert.deepEqual(
      await page.locator('.qz-kb-key, .qz-kb-shift, .qz-kb-close').evaluateAll((els) => [
        ...new Set(els.map((el) => (el as HTMLElement).tabIndex)),
      ]),
      [-1],
    );

    await key(page, 'Q').click();
    await key(page, '\\').click();
    await key(page, 'Q').click({ button: 'right' });
    await eventually(() => typed(session).length === 2, 'two keys typed');
    assert.deepEqual(typed(session), ['ๆ', 'ฃ']);

    // The physical Shift key: every key shows and types its Shift character.
    await session.native.emit('keymap-state', session.native.keymapState(true));
    await eventually(async () => (await badge.textContent()) === 'SHIFT ON', 'the Shift layer');
    assert.equal(await key(page, 'Q').locator('.qz-kb-key-face').textContent(), '๐');
    assert.equal(await key(page, 'Q').locator('.qz-kb-key-other').textContent(), 'ๆ');
    await key(page, 'Q').click();
    await session.native.emit('keymap-state', session.native.keymapState(false));
    await key(page, 'Q').click();

    // The latch holds for one key; a second press of Shift lets it go.
    await page.locator('.qz-kb-shift').first().click();
    await eventually(async () => (await badge.textContent()) === 'SHIFT ON', 'the latch');
    await key(page, 'Q').click();
    await key(page, 'Q').click();
    await page.locator('.qz-kb-shift').last().click();
    await page.locator('.qz-kb-shift').last().click();
    await key(page, '`').click();
    await eventually(() => typed(session).length === 7, 'seven keys typed');
    assert.deepEqual(typed(session).slice(2), ['๐', 'ๆ', '๐', 'ๆ', '_']);
    assert.equal(await badge.textContent(), 'SHIFT OFF');

    await page.getByRole('button', { name: 'ปิดแป้นพิมพ์' }).click();
    await eventually(() => session.native.callsOf('toggle_keymap').length === 1, 'the close button');
    // Hidden: nothing takes a press and the grip is gone.
    await eventually(async () => (await page.locator('.qz-kb-grip').count()) === 0, 'the grip to go');
    assert.equal(await page.locator('.qz-kb-panel').evaluate((el) => getComputedStyle(el).pointerEvents), 'none');
    assert.deepEqual(await page.locator('.qz-kb-panel').evaluate((el) => el.classList.contains('qz-kb-visible')), false);
    // Nor does a screen reader meet its keys.
    assert.equal(await page.getByRole('button').count(), 0);
    assert.equal(session.native.operations.filter((op) => op.name === 'window.start_dragging').length, 0);
  });
});

test('the keyboard shown while the page asked for its state stays shown when the older answer comes', async () => {
  await inSession(async (session) => {
    let answer: (() => void) | undefined;
    session.native.answer('get_keymap_state', () => {
      const hidden = session.native.keymapState();
      return new Promise((resolve) => {
        answer = () => resolve(hidden);
      });
    });
    const page = await session.open('keymap');
    await eventually(() => answer !== undefined, 'the page to ask');
    session.native.keymapVisible = true;
    await session.native.emit('keymap-state', session.native.keymapState());
    await page.locator('.qz-kb-visible').waitFor();
    answer?.();
    // The answer reaches the page before a later script and its frames.
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
    await key(page, 'D').click();
    await eventually(() => typed(session).length === 1, 'the key typed');
    assert.equal(await page.locator('.qz-kb-visible').count(), 1);
  });
});

test('the opacity control stores and sends the value, and follows the native state', async () => {
  await inSession(async (session) => {
    session.native.keymapVisible = true;
    const page = await session.open('keymap');
    const control = page.locator('.qz-kb-opacity input');
    await page.locator('.qz-kb-visible').waitFor();
    assert.equal(await control.inputValue(), '82');
    await control.fill('50');
    await eventually(() => session.native.callsOf('set_keymap_opacity').length === 1, 'set_keymap_opacity');
    assert.deepEqual(session.native.callsOf('set_keymap_opacity')[0].args, { opacity: 0.5 });
    assert.equal(await session.storage('dunmarrow_keymap_opacity'), '0.5');
    assert.equal(await page.locator('.qz-kb-opacity-value').textContent(), '50%');

    session.native.keymapOpacity = 0.37;
    await session.native.emit('keymap-state', session.native.keymapState());
    await eventually(async () => (await page.locator('.qz-kb-opacity-value').textContent()) === '37%', 'the native opacity');
    const opacity = await page.locator('.qz-kb-panel').evaluate((el) => {
      el.getAnimations().forEach((animation) => animation.finish());
      return getComputedStyle(el).opacity;
    });
    assert.equal(opacity, '0.37');
  });
});

test('stored bounds are restored within the width limits; a broken record is ignored', async () => {
  const cases: [string, Record<string, unknown>[]][] = [
    [
      '{"x":10,"y":20,"w":2000,"h":1}',
      [
        { name: 'window.set_size', args: { width: 1520, height: 504 } },
        { name: 'window.set_position', args: { x: 10, y: 20 } },
      ],
    ],
    [
      '{"x":-5,"y":700,"w":500,"h":999}',
      [
        { name: 'window.set_size', args: { width: 500, height: 166 } },
        { name: 'window.set_position', args: { x: -5, y: 700 } },
      ],
    ],
    ['{"x":10,"y":20,"w":"wide","h":1}', []],
    ['not json', []],
  ];
  for (const [record, expected] of cases) {
    await inSession(async (session) => {
      await session.seedStorage({ [BOUNDS_KEY]: record });
      const page = await session.open('keymap');
      await eventually(() => session.native.callsOf('get_keymap_state').length === 1, 'the view to start');
      await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 50)));
      const placed = session.native.operations
        .filter((op) => op.name === 'window.set_size' || op.name === 'window.set_position')
        .map(({ name, args }) => ({ name, args }));
      assert.deepEqual(placed, expected, record);
    });
  }
});

test('marks are drawn as cut-outs of themselves, in the key colour', async () => {
  await inSession(async (session) => {
    session.native.keymapVisible = true;
    const page = await session.open('keymap');
    const face = (label: string) => key(page, label).locator('.qz-kb-key-face');
    await page.locator('.qz-kb-visible').waitFor();
    const probe = (label: string) =>
      face(label).evaluate(async (el) => {
        // The end of the key's colour change, without waiting for it.
        document.getAnimations().forEach((animation) => animation.finish());
        const mark = el.querySelector('.qz-kb-mark') as HTMLElement | null;
        if (!mark) return null;
        const url = /url\("(.*)"\)/.exec(getComputedStyle(mark).getPropertyValue('--qz-kb-mark'))![1];
        const image = new Image();
        image.src = url;
        await image.decode();
        // The letter อ drawn alone, for comparison with what is left of the mark.
        const canvas = document.createElement('canvas');
        const context = canvas.getContext('2d')!;
        context.font = `600 64px ${getComputedStyle(document.body).fontFamily}`;
        const letter = context.measureText('อ');
        return {
          label: mark.getAttribute('aria-label'),
          scheme: url.slice(0, 15),
          width: image.naturalWidth,
          height: image.naturalHeight,
          letterHeight: letter.actualBoundingBoxAscent + letter.actualBoundingBoxDescent,
          letterWidth: letter.actualBoundingBoxRight + letter.actualBoundingBoxLeft,
          colour: getComputedStyle(mark).backgroundColor,
          keyColour: getComputedStyle(el).color,
        };
      });
    const tone = (await probe('H'))!;
    assert.equal(tone.label, '\u0E49');
    assert.equal(tone.scheme, 'data:image/png;');
    assert.ok(tone.height > 0 && tone.height < tone.letterHeight / 2, `the tone mark alone: ${JSON.stringify(tone)}`);
    assert.ok(tone.width < tone.letterWidth, `the tone mark alone: ${JSON.stringify(tone)}`);
    assert.equal(tone.colour, tone.keyColour);

    const saraAm = (await probe('E'))!;
    assert.equal(saraAm.label, '\u0E33');
    assert.equal(await probe('Q'), null, 'a letter is text');
    assert.equal(await face('Q').textContent(), 'ๆ');

    // On the Shift layer the cut-out takes the layer's green.
    await session.native.emit('keymap-state', session.native.keymapState(true));
    const shifted = (await eventually(async () => {
      const drawn = await probe('H');
      return drawn?.label === '\u0E47' ? drawn : null;
    }, 'the Shift layer'))!;
    assert.equal(shifted.colour, shifted.keyColour);
    assert.notEqual(shifted.colour, tone.colour);
  });
});
