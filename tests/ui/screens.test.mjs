// Screenshots of tabs 1 to 4 in both themes at the window's initial and
// minimum sizes (kept under build/screenshots/), and a check that nothing
// overflows sideways.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { adbScenario, devicesOutput, openPage, useBrowser } from './harness.mjs';

const browser = useBrowser();

const S = 'R58M123';
const on = (...args) => ['-s', S, ...args];
const tools = {
  // scrcpy is left out so that its path part shows.
  adb: adbScenario([
    { args: ['devices', '-l'], stdout: devicesOutput([`${S} device usb:1-1 product:song model:BYD_Song_Plus`, 'emulator-5554 unauthorized transport_id:4']) },
    { args: on('shell', 'getprop', 'ro.build.display.id'), stdout: 'QKQ1.200830.002\n' },
    { args: on('shell', 'getprop', 'persist.sys.locale'), stdout: 'zh-CN\n' },
    { args: on('shell', 'getprop', 'ro.product.model'), stdout: 'BYD Song Plus\n' },
    { args: on('shell', 'getprop', 'ro.build.version.release'), stdout: '10\n' },
    { args: on('shell', 'pm', 'list', 'packages', '-s'), stdout: 'package:a\npackage:b\n' },
    { args: on('shell', 'pm', 'list', 'packages', '-d'), stdout: 'package:h\n' },
    { args: on('logcat', '-d'), stdout: '' },
    { prefix: on(), stdout: 'x\n' },
  ]),
};

for (const [w, hgt] of [[1120, 780], [900, 600]]) {
  for (const tema of ['light', 'dark']) {
    test(`tabs 1 to 4, ${tema}, ${w}x${hgt}`, async (t) => {
      const h = await openPage(t, browser(), { tools, viewport: { width: w, height: hgt }, storage: { 'kelvor-tema': tema } });
      await h.load();
      await h.click(`#qurilmalar-royxat .qurilma[data-serial="${S}"]`);
      await h.click('.tab[data-tab="malumot"]');
      await h.click('#btn-malumot');
      await h.click('.tab[data-tab="zaxira"]');
      const root = path.join(h.dir, 'zaxira');
      fs.mkdirSync(root);
      await h.page.fill('#zax-ildiz', root);
      await h.click('#btn-zaxira');
      await h.click('.tab[data-tab="simsiz"]');
      await h.page.fill('#juft-manzil', '192.168.1.50:37123');

      for (const [n, tab] of [[1, 'qurilmalar'], [2, 'simsiz'], [3, 'malumot'], [4, 'zaxira']]) {
        await h.click(`.tab[data-tab="${tab}"]`);
        await h.page.$eval('.asosiy-maydon', (m) => (m.scrollTop = 0));
        const overflow = await h.page.evaluate(() =>
          ['html', '.bosh', '.tablar', '.asosiy-maydon', '#jurnal-panel']
            .map((s) => document.querySelector(s))
            .filter((e) => e.scrollWidth > e.clientWidth)
            .map((e) => e.className || e.id || e.tagName),
        );
        assert.deepEqual(overflow, [], `tab ${tab}: nothing overflows sideways`);
        const bar = await h.page.$eval('.tablar', (e) => e.getBoundingClientRect().height);
        assert.ok(bar < 50, `the tab bar stays one row high (${bar}px)`);
        await h.screenshot(`tab${n}-${tab}-${tema}-${w}x${hgt}`);
        // The lower part of a long panel, as the technician scrolls to it.
        const scrolled = await h.page.$eval('.asosiy-maydon', (m) => {
          m.scrollTop = m.scrollHeight;
          return m.scrollTop > 0;
        });
        if (scrolled) await h.screenshot(`tab${n}-${tab}-${tema}-${w}x${hgt}-scrolled`);
      }
      assert.deepEqual(h.errors(), []);
    });
  }
}
