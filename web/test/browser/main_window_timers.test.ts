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

