// The floating keyboard's window on a paused clock: the bounds stored after
// the moves settle, and the grip's resizing once per display frame.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { eventually, inSession } from '../harness/session';

const BOUNDS_KEY = 'dunmarrow_keymap_bounds';

test('the bounds are stored in logical px 300 ms after the last move or resize', async () => {
  await inSession(async (session) => {
    session.native.windowGeometry = { scale: 2, x: 200, y: 100, width: 1520, height: 504 };
    const page = await session.open('keymap', { pausedClock: true });
    // Preact runs effects in a display frame.
    await page.clock.runFor(20);
    await eventually(() => session.native.callsOf('get_keymap_state').length === 1, 'the view to start');
    await session.native.windowEvent('keymap', 'moved', { x: 100, y: 100 });
    await page.clock.runFor(200);
    await session.native.windowEvent('keymap', 'resized', { width: 1400, height: 464 });
    await page.clock.runFor(200);
    await session.native.windowEvent('keymap', 'moved', { x: 200, y: 100 });
    await page.clock.runFor(299);
    assert.equal(await session.storage(BOUNDS_KEY), null);
    assert.equal(session.native.operations.filter((op) => op.name === 'window.outer_position').length, 0);
    await page.clock.runFor(1);
    const stored = await eventually(() => session.storage(BOUNDS_KEY), 'the bounds to be stored');
    assert.deepEqual(JSON.parse(stored!), { x: 100, y: 50, w: 760, h: 252 });
    assert.equal(session.native.operations.filter((op) => op.name === 'window.outer_position').length, 1);
  });
});

test('the grip resizes by the larger move once per frame; a press elsewhere on the panel drags the window', async () => {
  await inSession(async (session) => {
    session.native.keymapVisible = true;
    const page = await session.open('keymap', { pausedClock: true });
    await page.setViewportSize({ width: 760, height: 252 });
    await page.clock.runFor(20);
    const grip = page.locator('.qz-kb-grip');
    await grip.waitFor();
    const sizes = () =>
      session.native.operations.filter((op) => op.name === 'window.set_size').map((op) => op.args);
    const box = (await grip.boundingBox())!;
    const start = { x: box.x + 10, y: box.y + 10 };

    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(start.x - 50, start.y - 5);
    await page.mouse.move(start.x - 100, start.y - 10);
    await page.clock.runFor(20);
    await eventually(() => sizes().length === 1, 'one resize in the frame');
    assert.deepEqual(sizes(), [{ width: 660, height: 219 }]);
    await page.mouse.move(start.x + 10, start.y + 100);
    await page.clock.runFor(20);
    await page.mouse.move(start.x + 3000, start.y);
    await page.clock.runFor(20);
    await page.mouse.up();
    await page.mouse.move(start.x - 300, start.y);
    await page.clock.runFor(20);
    await eventually(() => sizes().length === 3, 'the later frames');
    assert.deepEqual(sizes().slice(1), [
      { width: 1062, height: 352 },
      { width: 1520, height: 504 },
    ]);
    const drags = () => session.native.operations.filter((op) => op.name === 'window.start_dragging').length;
    assert.equal(drags(), 0, 'the grip does not drag the window');

    await page.locator('.qz-kb-key[data-key="A"]').click();
    await page.locator('.qz-kb-opacity input').click();
    assert.equal(drags(), 0, 'keys and the opacity control do not drag the window');
    await page.locator('.qz-kb-product').click();
    await eventually(() => drags() === 1, 'a press on the panel to drag the window');

    // The panel keeps its proportions inside the window.
    for (const [width, height, panelWidth] of [
      [380, 126, 372],
      [1000, 252, 744],
    ]) {
      await page.setViewportSize({ width, height });
      await eventually(async () => {
        await page.clock.runFor(20);
        const drawn = await page.locator('.qz-kb-panel').evaluate((el) => Math.round(el.getBoundingClientRect().width));
        return drawn === panelWidth;
      }, `the panel at ${width} x ${height}`);
    }
  });
});
