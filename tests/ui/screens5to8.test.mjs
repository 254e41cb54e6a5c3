// Screenshots of tabs 5 to 8 in both themes at the window's initial and
// minimum sizes (kept under build/screenshots/), with their results shown,
// and a check that nothing overflows sideways.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { adbScenario, devicesOutput, openPage, useBrowser } from './harness.mjs';

const browser = useBrowser();

const S = 'R58M123';
const on = (...args) => ['-s', S, ...args];
const packages = [
  'package:/system/priv-app/SystemUI/SystemUI.apk=com.android.systemui',
  'package:/product/app/BYDRadio/BYDRadio.apk=com.byd.radio',
  'package:/vendor/app/Klimat/Klimat.apk=com.byd.klimat.ui.with.a.rather.long.package.name',
  'package:/data/app/~~Qx9Lm2RzT0yVb3==/ru.yandex.yandexnavi-Hk3Jq8w==/base.apk=ru.yandex.yandexnavi',
  'package:/data/app/~~a==/com.google.android.youtube-1/base.apk=com.google.android.youtube',
  ...Array.from({ length: 500 }, (_, i) => `package:/system/app/A${i}/A${i}.apk=com.example.n${i}`),
].join('\n');

// The dark runs go without an emulator, so that its path part shows.
function tools(dir, tema) {
  const emulator = {
    rules: [
      { args: ['-version'], stdout: 'Android emulator version 35.1.4.0 (build_id 12236863)\n' },
      { args: ['-list-avds'], stdout: 'Pixel_7_API_34\nBYD_DiLink_mashq\n' },
    ],
  };
  return {
    ...(tema === 'light' ? { emulator } : {}),
    adb: adbScenario([
      { args: ['devices', '-l'], stdout: devicesOutput([`${S} device usb:1-1 product:song model:BYD_Song_Plus`]) },
      { args: on('shell', 'pm', 'list', 'packages', '-f', '-s'), stdout: packages + '\n' },
      { args: on('install', '-r', path.join(dir, 'eski-radio.apk')), stderr: 'Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n', exit: 1 },
      { prefix: on('push'), stderr: 'adb: error: failed to copy\n', exit: 1 },
      { prefix: on('install', '-r'), stdout: 'Success\n' },
    ]),
  };
}

for (const [w, hgt] of [[1120, 780], [900, 600]]) {
  for (const tema of ['light', 'dark']) {
    test(`tabs 5 to 8, ${tema}, ${w}x${hgt}`, async (t) => {
      const apks = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'kelvor-shots-'));
      t.after(() => fs.rmSync(apks, { recursive: true, force: true }));
      const files = ['Yandex.Navi.apk', 'eski-radio.apk', 'YouTube.APK'].map((n) => path.join(apks, n));
      for (const f of files) fs.writeFileSync(f, 'PK');
      const h = await openPage(t, browser(), { tools: tools(apks, tema), viewport: { width: w, height: hgt }, storage: { 'kelvor-tema': tema } });
      await h.load();

      await h.click('.tab[data-tab="apk"]');
      h.answerDialogs(files);
      await h.click('#btn-apk-kop');
      await h.click('#btn-apk');

      await h.click('.tab[data-tab="paketlar"]');
      await h.page.selectOption('#paket-tur', 'tizim');
      await h.click('#btn-paketlar');

      await h.click('.tab[data-tab="yozuv"]');
      const records = path.join(h.dir, 'mashinalar');
      fs.mkdirSync(records);
      await h.page.fill('#y-mijoz', 'Alisher Karimov');
      await h.page.fill('#y-telefon', '+998 90 123 45 67');
      await h.page.fill('#y-raqam', '01 A 123 BB');
      await h.page.fill('#y-model', 'BYD Song Plus');
      await h.page.fill('#y-ish', "Yandex Navi o'rnatildi\nYouTube o'rnatildi");
      await h.page.fill('#y-papka', records);
      await h.click('#btn-yozuv');

      await h.click('.tab[data-tab="emulyator"]');
      await h.click('#btn-avd-yangila');

      for (const [n, tab] of [[5, 'apk'], [6, 'paketlar'], [7, 'yozuv'], [8, 'emulyator']]) {
        await h.click(`.tab[data-tab="${tab}"]`);
        await h.page.$eval('.asosiy-maydon', (m) => (m.scrollTop = 0));
        const overflow = await h.page.evaluate(() =>
          ['html', '.bosh', '.tablar', '.asosiy-maydon', '#jurnal-panel', '.panel.faol', '.panel.faol .karta']
            .flatMap((s) => [...document.querySelectorAll(s)])
            .filter((e) => e.scrollWidth > e.clientWidth)
            .map((e) => e.className || e.id || e.tagName),
        );
        assert.deepEqual(overflow, [], `tab ${tab}: nothing overflows sideways`);
        await h.screenshot(`tab${n}-${tab}-${tema}-${w}x${hgt}`);
        const scrolled = await h.page.$eval('.asosiy-maydon', (m) => {
          m.scrollTop = m.scrollHeight;
          return m.scrollTop > 0;
        });
        // Rows that scroll into view are drawn in the frame after.
        await h.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        if (scrolled) await h.screenshot(`tab${n}-${tab}-${tema}-${w}x${hgt}-scrolled`);
      }
      // Filtered rows: name, path, badge and button side by side.
      await h.click('.tab[data-tab="paketlar"]');
      await h.page.fill('#paket-qidir', 'byd');
      await h.screenshot(`tab6-paketlar-${tema}-${w}x${hgt}-filtered`);
      assert.deepEqual(h.errors(), []);
    });
  }
}
