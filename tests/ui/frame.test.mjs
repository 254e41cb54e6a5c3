// The page frame: document structure, start-up, theme, tabs, log panel and
// the shared functions, in headless Chromium against kelvor-dispatch.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { adbScenario, devicesOutput, launchBrowser, scrcpyScenario, Session } from './harness.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(() => browser.close());

async function open(t, opts) {
  const h = await Session.open(browser, opts);
  t.after(() => h.close());
  return h;
}

const NUSXA = '0123456789abcdef';

describe('start-up', () => {
  test('runs its steps in order and logs them in order', async (t) => {
    const h = await open(t, {
      settings: { nusxa_id: NUSXA, zaxira_ildizi: '/srv/zaxira' },
      tools: {
        adb: adbScenario([{ args: ['devices', '-l'], stdout: devicesOutput(['R58M123 device usb:1-1 model:SM_T505']) }]),
        scrcpy: scrcpyScenario(),
      },
    });
    await h.load();

    assert.deepEqual(h.callNames(), ['dastur_holati', 'zaxira_ildizini_oq', 'adb_holati', 'scrcpy_holati', 'qurilmalar']);
    assert.deepEqual(h.calls().map((c) => c.args), [undefined, undefined, undefined, undefined, undefined]);
    const lines = await h.logLines();
    assert.equal(lines.length, 5, lines.join('\n'));
    assert.match(lines[0], /^info: kelvor v0\.4\.0 · nusxa 01234567 · bilim v\d+ \(.+\)$/);
    assert.equal(lines[1], 'info: Faqat xavfsiz va qaytariladigan amallar.');
    assert.match(lines[2], /^ok: ADB topildi \[[^\]]+\]: \S*adb$/);
    assert.deepEqual(lines.slice(3), ['ok: 1 ta qurilma topildi.', 'info: Tanlandi: R58M123']);
    assert.deepEqual(h.toolCalls('adb'), [['version'], ['devices', '-l']]);

    assert.equal(await h.text('#versiya'), 'v0.4.0');
    const tip = (await h.page.getAttribute('#versiya', 'title')).split('\n');
    assert.equal(tip.length, 4);
    assert.equal(tip[0], 'Versiya: 0.4.0');
    assert.equal(tip[1], `Nusxa ID: ${NUSXA}`);
    assert.match(tip[2], /^Qurilma belgisi: [0-9a-f]{16}$/);
    assert.match(tip[3], /^Bilim bazasi: v\d+ \(.+\)$/);
    assert.equal(await h.page.inputValue('#zax-ildiz'), '/srv/zaxira');
    assert.deepEqual(h.errors(), []);
  });
});
