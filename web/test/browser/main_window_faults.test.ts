// The main window as it is drawn: a dialog over everything, a toolbar that
// fits its composer, the quick panel's tile labels whole, the level chip's
// background, the Gemini key's eye button, and a fix result only under the
// text it was made from.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { answerMainWindowStart, deferred } from '../harness/main_window';
import { OTHER_DESKTOP_WORDS } from '../harness/desktop_words';
import { type Page, eventually, inSession } from '../harness/session';

// The element at the middle of the first element `selector` matches is that
// element or inside it.
async function onTopAt(page: Page, selector: string, inside: string): Promise<boolean> {
  return page.evaluate(
    ([at, within]) => {
      const box = document.querySelector(at)!.getBoundingClientRect();
      const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return top !== null && top.closest(within) !== null;
    },
    [selector, inside],
  );
}

test('the Max warning from the AI tab is drawn over everything and the composer takes no click while it is open', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    const main = await session.open(null);
    await main.locator('.qz-ai-tab .qz-slider-input').fill('3');
    await main.getByRole('alertdialog').waitFor();
    assert.equal(await onTopAt(main, '#qz-max-warning-title', '#qz-max-warning-title'), true, 'the title is on top');
    for (const part of ['.qz-composer-input', '.qz-fix-button', '.qz-level-chip']) {
      assert.equal(await onTopAt(main, part, '.qz-backdrop'), true, `the backdrop covers ${part}`);
    }

    // A click on the composer lands on the backdrop: it cancels the warning
    // and never reaches the text field.
    const field = await main.locator('.qz-composer-input').boundingBox();
    await main.mouse.click(field!.x + field!.width / 2, field!.y + field!.height / 2);
    await eventually(async () => (await main.getByRole('alertdialog').count()) === 0, 'the warning to close');
    assert.notEqual(await main.evaluate(() => document.activeElement?.className), 'qz-composer-input');
    assert.equal(session.native.callsOf('update_settings').some((call) => call.args.settings.ai_mode === 'gemini_api'), false);
  });
});

const LEVELS = ['offline_only', 'ollama_fast', 'ollama_smart', 'gemini_api'] as const;

test('the toolbar stays inside the composer at every level, with and without the Accessibility button, in both themes', async () => {
  for (const colorScheme of ['light', 'dark'] as const) {
    for (const accessibilityOk of [true, false]) {
      await inSession(async (session) => {
        answerMainWindowStart(session.native);
        session.native.answer('check_accessibility', () => accessibilityOk);
        for (const mode of LEVELS) {
          await session.seedStorage({ dunmarrow_settings_v2: JSON.stringify({ ai_mode: mode }) });
          const main = await session.open(null, { colorScheme });
          const what = `${mode}, ${colorScheme}, Accessibility ${accessibilityOk ? 'on' : 'off'}`;
          await eventually(async () => (await main.locator('.qz-banner-amber').count()) === (accessibilityOk ? 0 : 1), what);
          await main.evaluate(() => document.fonts.ready);
          const fits = await main.evaluate(() => {
            const composer = document.querySelector('.qz-composer')!.getBoundingClientRect();
            const groups = [...document.querySelectorAll('.qz-toolbar-group')].map((group) => group.getBoundingClientRect());
            const fix = document.querySelector('.qz-fix-button')!.getBoundingClientRect();
            const label = document.querySelector('.qz-level-chip-label')!;
            const title = document.querySelector('.qz-level-chip-title')!;
            return {
              labelWhole: label.scrollWidth <= label.clientWidth,
              titleWhole: title.scrollWidth <= title.clientWidth,
              title: title.textContent,
              fixRight: fix.right,
              composerRight: composer.right,
              windowWidth: document.documentElement.clientWidth,
              groupsApart: groups[0].right <= groups[1].left,
              oneLine: Math.abs(groups[0].top - groups[1].top) < 8,
            };
          });
          assert.ok(fits.fixRight <= fits.composerRight - 1, `${what}: the fix button ends at ${fits.fixRight}, the composer at ${fits.composerRight}`);
          assert.ok(fits.composerRight <= fits.windowWidth, `${what}: the composer ends at ${fits.composerRight}`);
          assert.ok(fits.groupsApart && fits.oneLine, `${what}: the two groups share one line`);
          assert.ok(fits.labelWhole, `${what}: the level's label is whole`);
          assert.ok(fits.titleWhole && fits.title === 'ระดับพิมพ์ผิด', `${what}: the chip's title is whole`);
          await main.close();
        }
      });
    }
  }
});

test('the quick panel shows every text of its tiles and its level whole, at every level and in both themes', async () => {
  for (const colorScheme of ['light', 'dark'] as const) {
    await inSession(async (session) => {
      for (const mode of LEVELS) {
        await session.seedStorage({ dunmarrow_settings_v2: JSON.stringify({ ai_mode: mode }) });
        const panel = await session.open('popover', { colorScheme });
        await panel.setViewportSize({ width: 312, height: 194 });
        await panel.evaluate(() => document.fonts.ready);
        const what = `${mode}, ${colorScheme}`;
        const labels = panel.locator('.qz-tile-label');
        await eventually(async () => (await labels.count()) === 3, 'the tiles');
        assert.deepEqual(await labels.allTextContents(), ['Auto', 'เดาคำ', 'แป้นไทย']);
        const keys = panel.locator('.qz-tile-keys');
        assert.equal(await keys.textContent(), 'Super+Shift+K', what);
        const keysLines = await keys.evaluate((element) => element.getBoundingClientRect().height / parseFloat(getComputedStyle(element).lineHeight));
        assert.ok(keysLines < 1.5, `${what}: the keys take ${keysLines} lines`);
        const cut = await panel.evaluate(() =>
          [...document.querySelectorAll('.qz-tile-label, .qz-tile-state, .qz-tile-keys, .qz-panel-level-title, .qz-panel-level-name')]
            .filter((text) => text.scrollWidth > text.clientWidth || text.getBoundingClientRect().right > document.documentElement.clientWidth)
            .map((text) => text.textContent),
        );
        assert.deepEqual(cut, [], `${what}: cut texts`);
        // Everything stays inside the panel's card.
        const overflow = await panel.evaluate(() => {
          const card = document.querySelector('.qz-panel-card')!;
          return card.scrollHeight - card.clientHeight;
        });
        assert.ok(overflow <= 0, `${what}: the card overflows by ${overflow}px`);
        await panel.close();
      }
    });
  }
});

test('the level chip is light grey only while its pop-up is open', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    const main = await session.open(null);
    const chip = main.locator('.qz-level-chip');
    const background = () => chip.evaluate((element) => getComputedStyle(element).backgroundColor);
    await main.mouse.move(0, 0);
    assert.equal(await background(), 'rgba(0, 0, 0, 0)');
    await chip.click();
    await main.mouse.move(0, 0);
    assert.notEqual(await background(), 'rgba(0, 0, 0, 0)');
    await main.keyboard.press('Escape');
    assert.equal(await background(), 'rgba(0, 0, 0, 0)');
  });
});

test('the Gemini key\'s eye button has a name and says whether the key shows', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    session.native.answer('get_gemini_key_status', () => ({ configured: false, hint: null }));
    await session.seedStorage({ dunmarrow_settings_v2: JSON.stringify({ ai_mode: 'gemini_api' }) });
    const main = await session.open(null);
    const eye = main.getByRole('button', { name: 'แสดงคีย์' });
    await eye.waitFor();
    assert.equal(await eye.getAttribute('aria-pressed'), 'false');
    await eye.click();
    assert.equal(await eye.getAttribute('aria-pressed'), 'true');
    assert.equal(await main.locator('input.qz-gemini-key').getAttribute('type'), 'text');
  });
});

test('a result stands only under the text it was made from, also after a failed fix of a new text', async () => {
  await inSession(async (session) => {
    const native = session.native;
    answerMainWindowStart(native);
    const main = await session.open(null);
    const input = main.getByPlaceholder('พิมพ์หรือวางข้อความที่อยากแก้...');
    const result = main.locator('.qz-result-text');
    native.answer('fix_text', () => ({ original: 'l;ylfu', fixed: 'สวัสดี', engine: 'offline', latency_ms: 3 }));
    await input.fill('l;ylfu');
    await input.press('Control+Enter');
    await eventually(async () => (await result.count()) === 1, 'the first result');

    // A new text at Medium with no model server: the fix fails.
    const failing = deferred<unknown>();
    native.answer('fix_text', () => failing.promise);
    await input.fill('ความคิดเหน');
    assert.equal(await result.count(), 0, 'the old result is not shown under a new text');
    await input.press('Control+Enter');
    failing.reject('เชื่อมต่อ Ollama ไม่ได้');
    await eventually(async () => (await main.locator('.qz-error-banner').count()) === 1, 'the error');
    assert.equal(await result.count(), 0, 'nor after its fix failed');

    // Back to the text it was made from, the result shows again.
    await input.fill('l;ylfu');
    assert.equal(await result.textContent(), 'สวัสดี');
  });
});

// Every text a page shows or says to a screen reader.
const shownTexts = (page: Page) =>
  page.evaluate(() => [
    document.body.innerText,
    ...[...document.querySelectorAll('[title], [aria-label], [placeholder]')].flatMap((element) =>
      ['title', 'aria-label', 'placeholder'].map((name) => element.getAttribute(name) ?? ''),
    ),
  ]);

test('no text the windows show speaks of another desktop', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    session.native.answer('check_accessibility', () => false);
    await session.seedStorage({ dunmarrow_settings_v2: JSON.stringify({ ai_mode: 'gemini_api' }) });
    const main = await session.open(null);
    await main.locator('.qz-banner-amber').waitFor();
    await main.getByRole('button', { name: 'คีย์ลัด' }).click();
    const texts = await shownTexts(main);
    assert.ok(texts.some((text) => text.includes('ช่องรหัสผ่าน')), 'the Gemini privacy note is shown');
    const panel = await session.open('popover');
    await panel.locator('.qz-tile').first().waitFor();
    texts.push(...(await shownTexts(panel)));
    assert.deepEqual(texts.filter((text) => OTHER_DESKTOP_WORDS.test(text)), []);
  });
});

test('Tab goes through the main window in the order it is drawn, the theme buttons first', async () => {
  await inSession(async (session) => {
    answerMainWindowStart(session.native);
    const main = await session.open(null);
    await main.locator('.qz-composer-input').waitFor();
    const focused = () => main.evaluate(() => document.activeElement?.getAttribute('aria-label') ?? document.activeElement?.className);
    const order: (string | undefined)[] = [];
    for (let press = 0; press < 5; press += 1) {
      await main.keyboard.press('Tab');
      order.push(await focused());
    }
    assert.deepEqual(order, ['Light', 'Dark', 'ตามระบบ', 'qz-composer-input', 'แป้นไทยลอย (Super+Shift+K)']);
    await main.keyboard.press('Shift+Tab');
    await main.keyboard.press('Shift+Tab');
    assert.equal(await focused(), 'ตามระบบ');
  });
});
