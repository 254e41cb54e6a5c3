// Tab 6: the package list, its filter and the row actions.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { adbScenario, devicesOutput, linesAfter, oneDevice, openPage, openTab, scrcpyScenario, useBrowser } from './harness.mjs';

const browser = useBrowser();

const S = 'R58M123';
const on = (...args) => ['-s', S, ...args];

const device = (rules = []) => oneDevice(S, rules);
const open = (t, tab, rules = []) => openTab(t, browser(), tab, device(rules));

// adb's listing of `count` packages; every name is unique.
function listing(count, name = (i) => `com.app.n${String(i).padStart(5, '0')}`) {
  let out = '';
  for (let i = 0; i < count; i++) out += `package:/data/app/~~x${i}==/${name(i)}-1/base.apk=${name(i)}\n`;
  return out;
}

const rowsOf = (h) =>
  h.page.$$eval('#paketlar-royxat .qurilma', (rows) =>
    rows.map((r) => {
      const belgi = r.querySelector('.holat-belgi');
      return {
        nom: r.querySelector('.serial').textContent,
        yol: r.querySelector('.tavsif').textContent,
        belgi: `${belgi.className}|${belgi.textContent}`,
        tugma: [...r.querySelectorAll('button.kichik')].map((b) => b.textContent).join(','),
      };
    }),
  );

// The button of the row with that name.
const row = (h, nom) => h.page.locator('#paketlar-royxat .qurilma', { has: h.page.locator('.serial', { hasText: nom }) }).locator('button');

const hint = (h) => h.page.$$eval('#paketlar-royxat > p.izoh', (n) => n.map((e) => e.textContent));

async function load(h, tur) {
  await h.page.selectOption('#paket-tur', tur);
  await h.click('#btn-paketlar');
}

describe('packages: list and filter', () => {
  test('the selector offers the three kinds, the first at load', async (t) => {
    const h = await open(t, 'paketlar');
    const options = await h.page.$$eval('#paket-tur option', (o) => o.map((e) => [e.value, e.textContent, e.selected]));
    assert.deepEqual(options, [
      ['uchinchi', "Keyin o'rnatilgan (-3)", true],
      ['tizim', 'Tizim / zavodniki (-s)', false],
      ['yashirin', 'Yashirilgan / o\'chirilgan (-d)', false],
    ]);
    assert.equal(await h.text('#paket-soni'), '');
  });

  test('1000 packages with an empty filter: the counter, 400 rows and the hint line', async (t) => {
    const h = await open(t, 'paketlar', [{ args: on('shell', 'pm', 'list', 'packages', '-f', '-3'), stdout: listing(1000) }]);
    const held = h.hold('paketlar');
    await h.page.click('#btn-paketlar');
    await held.arrived;
    assert.equal(await h.page.isDisabled('#btn-paketlar'), true);
    held.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-paketlar'), false);

    assert.deepEqual(h.lastCall('paketlar').args, { serial: S, tur: 'uchinchi' });
    assert.equal(await h.text('#paket-soni'), '1000 / 1000');
    const rows = await rowsOf(h);
    assert.equal(rows.length, 400);
    assert.deepEqual(rows[0], {
      nom: 'com.app.n00000',
      yol: '/data/app/~~x0==/com.app.n00000-1/base.apk',
      belgi: "holat-belgi holat-device|🟡 o'rnatilgan",
      tugma: "o'chirish",
    });
    assert.equal(rows[399].nom, 'com.app.n00399');
    assert.deepEqual(await hint(h), ['… yana 600 ta. Qidiruv bilan toraytiring.']);
    const heights = await h.page.$$eval('#paketlar-royxat .qurilma', (r) => [...new Set(r.map((e) => Math.round(e.getBoundingClientRect().height)))]);
    assert.equal(heights.length, 1, `rows out of view keep the room of a drawn row, so scrolling does not jump: ${heights}`);
    assert.equal((await h.logLines()).at(-1), 'ok: 1000 ta paket yuklandi.');
    assert.deepEqual(h.errors(), []);
  });

  test('a filter typed in capitals with spaces matches names in any case, never paths', async (t) => {
    const names = ['com.byd.radio', 'com.BYD.navi', 'com.android.settings', 'cn.ByD.auto', 'org.other'];
    let out = names.map((n) => `package:/system/app/${n}/base.apk=${n}\n`).join('');
    out += 'package:/data/app/byd-folder/base.apk=com.path.only\n';
    const h = await open(t, 'paketlar', [{ args: on('shell', 'pm', 'list', 'packages', '-f', '-s'), stdout: out }]);
    await load(h, 'tizim');
    assert.equal(await h.text('#paket-soni'), '6 / 6');
    h.clearCalls();

    await h.page.locator('#paket-qidir').pressSequentially('  BYD  ');
    assert.deepEqual(
      (await rowsOf(h)).map((r) => r.nom),
      ['cn.ByD.auto', 'com.BYD.navi', 'com.byd.radio'],
    );
    assert.equal(await h.text('#paket-soni'), '3 / 6');
    assert.deepEqual(await hint(h), []);
    assert.deepEqual(h.callNames(), [], 'filtering calls no command');

    // Every keystroke redraws, the last one too.
    for (let i = 0; i < 7; i++) await h.page.locator('#paket-qidir').press('Backspace');
    assert.equal(await h.page.inputValue('#paket-qidir'), '');
    assert.equal(await h.text('#paket-soni'), '6 / 6');
    assert.equal((await rowsOf(h)).length, 6);
  });

  test('a row with an empty path shows "—"; markup in names and paths is shown literally', async (t) => {
    const out = 'package:com.yolsiz\npackage:/data/app/<i>x</i>/base.apk=com.<b>qalin</b>\n';
    const h = await open(t, 'paketlar', [{ args: on('shell', 'pm', 'list', 'packages', '-f', '-3'), stdout: out }]);
    await h.click('#btn-paketlar');
    assert.deepEqual((await rowsOf(h)).map((r) => [r.nom, r.yol]), [
      ['com.<b>qalin</b>', '/data/app/<i>x</i>/base.apk'],
      ['com.yolsiz', '—'],
    ]);
    assert.equal(await h.page.$$eval('#paketlar-royxat b, #paketlar-royxat i', (e) => e.length), 0);
  });

  test('a failed load shows a red note and keeps the cache and the counter', async (t) => {
    const h = await open(t, 'paketlar', [{ args: on('shell', 'pm', 'list', 'packages', '-f', '-3'), stdout: listing(3) }]);
    await h.click('#btn-paketlar');
    h.scenario('adb', device([{ prefix: on('shell', 'pm'), stderr: `error: device '${S}' not found\n`, exit: 1 }]).adb);
    const lines = await linesAfter(h, () => h.click('#btn-paketlar'));
    const x = h.lastCall('paketlar').xato;
    assert.match(x, /not found/);
    assert.deepEqual(lines, [`xato: ${x}`]);
    assert.deepEqual(await h.page.$$eval('#paketlar-royxat > *', (n) => n.map((e) => [e.className, e.textContent])), [
      ['ogoh qizil', x],
    ]);
    assert.equal(await h.text('#paket-soni'), '3 / 3');
    assert.equal((await h.page.evaluate(() => paketKesh)).length, 3);
    assert.equal(await h.page.isDisabled('#btn-paketlar'), false);
  });

  test('without a selected device loading and installing write the guard line and call nothing', async (t) => {
    const h = await openPage(t, browser(), { tools: { adb: adbScenario([{ args: ['devices', '-l'], stdout: devicesOutput([]) }]) } });
    await h.load();
    h.clearCalls();
    const lines = await linesAfter(h, async () => {
      await h.click('.tab[data-tab="paketlar"]');
      await h.click('#btn-paketlar');
      await h.click('.tab[data-tab="apk"]');
      await h.page.fill('#apk-yol', '/d/a.apk');
      await h.click('#btn-apk');
    });
    assert.deepEqual(lines, [
      "xato: Avval «Qurilmalar» bo'limidan qurilmani tanlang.",
      "xato: Avval «Qurilmalar» bo'limidan qurilmani tanlang.",
    ]);
    assert.deepEqual(h.callNames(), []);
  });

  for (const [count, extra] of [
    [0, []],
    [3, ["xato: 🔴 3 ta paket yashirilgan — mashinaga AVVAL KIMDIR TEKKAN bo'lishi mumkin."]],
  ]) {
    test(`the hidden list with ${count} rows: the red line only when it has rows`, async (t) => {
      const h = await open(t, 'paketlar', [{ args: on('shell', 'pm', 'list', 'packages', '-f', '-d'), stdout: listing(count) }]);
      const lines = await linesAfter(h, () => load(h, 'yashirin'));
      assert.deepEqual(lines, [`ok: ${count} ta paket yuklandi.`, ...extra]);
      assert.equal(await h.text('#paket-soni'), `${count} / ${count}`);
      assert.deepEqual(
        (await rowsOf(h)).map((r) => r.tugma),
        Array(count).fill('tiklash'),
      );
    });
  }
});

const SYSTEM = [
  'package:/system/priv-app/SystemUI/SystemUI.apk=com.android.systemui',
  'package:/product/app/Radio/Radio.apk=com.byd.radio',
  'package:/data/app/~~q==/com.yandex.navi-1/base.apk=com.yandex.navi',
  'package:/vendor/app/Klimat/Klimat.apk=com.byd.klimat',
].join('\n');

// Packages installed later by a user; none has the system flag.
const INSTALLED_LATER = [
  'package:/data/app/~~q==/com.yandex.navi-1/base.apk=com.yandex.navi',
  'package:/data/app/~~w==/com.google.android.youtube-2/base.apk=com.google.android.youtube',
].join('\n');

describe('packages: row actions', () => {
  async function systemList(t) {
    const h = await open(t, 'paketlar', [
      { args: on('shell', 'pm', 'list', 'packages', '-f', '-s'), stdout: SYSTEM + '\n' },
      { args: on('shell', 'pm', 'list', 'packages', '-f', '-3'), stdout: INSTALLED_LATER + '\n' },
      { prefix: on('shell', 'pm', 'uninstall', '--user', '0'), stdout: 'Success\n' },
      { prefix: on('uninstall'), stdout: 'Success\n' },
    ]);
    await load(h, 'tizim');
    return h;
  }

  test('badges and buttons follow the factory flag; every system package is factory, an updated one too', async (t) => {
    const h = await systemList(t);
    assert.deepEqual((await rowsOf(h)).map((r) => [r.nom, r.belgi, r.tugma]), [
      ['com.android.systemui', 'holat-belgi holat-boshqa|🔴 zavodniki', 'yashirish'],
      ['com.byd.klimat', 'holat-belgi holat-boshqa|🔴 zavodniki', 'yashirish'],
      ['com.byd.radio', 'holat-belgi holat-boshqa|🔴 zavodniki', 'yashirish'],
      ['com.yandex.navi', 'holat-belgi holat-boshqa|🔴 zavodniki', 'yashirish'],
    ]);
    await load(h, 'uchinchi');
    assert.deepEqual((await rowsOf(h)).map((r) => [r.nom, r.belgi, r.tugma]), [
      ['com.google.android.youtube', "holat-belgi holat-device|🟡 o'rnatilgan", "o'chirish"],
      ['com.yandex.navi', "holat-belgi holat-device|🟡 o'rnatilgan", "o'chirish"],
    ]);
  });

  test('No to the factory question changes nothing; Yes hides the row and drops both counter numbers', async (t) => {
    const h = await systemList(t);
    await h.page.fill('#paket-qidir', 'byd');
    assert.equal(await h.text('#paket-soni'), '2 / 4');
    const question = {
      sarlavha: '🔴 ZAVOD paketini yashirish',
      matn: [
        '🔴 «com.byd.radio» — ZAVOD paketi.',
        '',
        "Yo'l: /product/app/Radio/Radio.apk",
        '',
        'APK /system da QOLADI, faqat foydalanuvchidan yashiriladi (pm uninstall --user 0).',
        "🔁 \"Yashirilgan (-d)\" ro'yxatidan «tiklash» bilan qaytariladi.",
        '',
        "⚠️ LEKIN: bu paket mashinaning biror funksiyasiga kerak bo'lsa (klimat, kamera, radio, zaryadlash ekrani) — o'sha funksiya ishlamay qoladi.",
        '',
        'Davom etilsinmi?',
      ].join('\n'),
    };

    h.answerDialogs(false);
    h.clearCalls();
    let lines = await linesAfter(h, async () => {
      await row(h, 'com.byd.radio').click();
      await h.idle();
    });
    assert.deepEqual(lines, []);
    assert.deepEqual(h.calls().map((c) => [c.buyruq, c.args]), [['tasdiqla', question]]);
    assert.equal(await h.text('#paket-soni'), '2 / 4');
    assert.equal((await rowsOf(h)).length, 2);

    h.answerDialogs(true);
    h.clearCalls();
    const held = h.hold('paket_ochir');
    await row(h, 'com.byd.radio').click();
    await held.arrived;
    assert.equal(await row(h, 'com.byd.radio').isDisabled(), true, 'the row button waits disabled');
    assert.equal(await row(h, 'com.byd.klimat').isDisabled(), false);
    held.release();
    await h.idle();
    const call = h.lastCall('paket_ochir');
    assert.deepEqual(call.args, { serial: S, paket: 'com.byd.radio', zavodniki: true });
    assert.equal((await h.logLines()).at(-1), `ok: Yashirildi «com.byd.radio»: ${call.javob}`);
    assert.equal(call.javob, 'Success (zavod paketi yashirildi — «tiklash» bilan qaytariladi)');
    assert.deepEqual((await rowsOf(h)).map((r) => r.nom), ['com.byd.klimat']);
    assert.equal(await h.text('#paket-soni'), '1 / 3');
    assert.deepEqual(h.errors(), []);
  });

  test('an installed package is uninstalled after its own question', async (t) => {
    const h = await systemList(t);
    await load(h, 'uchinchi');
    h.answerDialogs(true);
    h.clearCalls();
    await row(h, 'com.yandex.navi').click();
    await h.idle();
    assert.deepEqual(h.calls()[0].args, {
      sarlavha: "Paketni o'chirish",
      matn: [
        "«com.yandex.navi» o'chirilsinmi?",
        '',
        "Yo'l: /data/app/~~q==/com.yandex.navi-1/base.apk",
        '',
        "🟡 APK qayta o'rnatilishi mumkin, lekin ilova ma'lumotlari yo'qoladi.",
      ].join('\n'),
    });
    assert.deepEqual(h.lastCall('paket_ochir').args, { serial: S, paket: 'com.yandex.navi', zavodniki: false });
    assert.equal((await h.logLines()).at(-1), "ok: O'chirildi «com.yandex.navi»: Success");
    assert.equal(await h.text('#paket-soni'), '1 / 1');
  });

  test('a block-listed package shows the refusal and keeps its row', async (t) => {
    const h = await systemList(t);
    h.answerDialogs(true);
    const lines = await linesAfter(h, async () => {
      await row(h, 'com.android.systemui').click();
      await h.idle();
    });
    const x = h.lastCall('paket_ochir').xato;
    assert.match(x, /^🔴 «com\.android\.systemui» — qurilmani ISHLAMAY QO'YADIGAN paket\./);
    assert.deepEqual(lines, [`xato: ${x}`]);
    assert.equal((await rowsOf(h)).length, 4);
    assert.equal(await h.text('#paket-soni'), '4 / 4');
    assert.equal(await row(h, 'com.android.systemui').isDisabled(), false);
    assert.ok(!h.toolCalls('adb').some((a) => a.includes('uninstall')), 'nothing reached the device');
  });

  test('a question that cannot be asked ends the action silently', async (t) => {
    const h = await systemList(t);
    h.override('tasdiqla', () => ({ xato: 'dialog yo‘q' }));
    const lines = await linesAfter(h, async () => {
      await row(h, 'com.byd.radio').click();
      await h.idle();
    });
    assert.deepEqual(lines, []);
    assert.equal(h.lastCall('paket_ochir'), undefined);
    assert.deepEqual(h.errors(), []);
  });

  test('restoring needs no question and removes the row; the buttons follow the loaded kind', async (t) => {
    const hidden = 'package:/system/app/Soat/Soat.apk=com.android.deskclock\npackage:/product/app/Kalk/Kalk.apk=com.android.calculator2\n';
    const h = await open(t, 'paketlar', [
      { args: on('shell', 'pm', 'list', 'packages', '-f', '-d'), stdout: hidden },
      { prefix: on('shell', 'cmd', 'package', 'install-existing'), stdout: 'Package com.android.deskclock installed for user: 0\n' },
      // Installed and enabled once more.
      {
        args: on('shell', 'pm', 'list', 'packages', '-f', '-e', "'com.android.deskclock'"),
        stdout: 'package:/system/app/Soat/Soat.apk=com.android.deskclock\n',
      },
    ]);
    await load(h, 'yashirin');
    // A changed selector alone does not change what the rows offer.
    await h.page.selectOption('#paket-tur', 'tizim');
    await h.page.fill('#paket-qidir', 'android');
    assert.deepEqual((await rowsOf(h)).map((r) => r.tugma), ['tiklash', 'tiklash']);
    h.clearCalls();
    await row(h, 'com.android.deskclock').click();
    await h.idle();
    assert.deepEqual(h.calls().map((c) => [c.buyruq, c.args]), [
      ['paket_tikla', { serial: S, paket: 'com.android.deskclock' }],
    ]);
    assert.equal((await h.logLines()).at(-1), 'ok: Tiklandi «com.android.deskclock»: Package com.android.deskclock installed for user: 0');
    assert.deepEqual((await rowsOf(h)).map((r) => r.nom), ['com.android.calculator2']);
    assert.equal(await h.text('#paket-soni'), '1 / 1');
  });

  test('a row first shown after the selector changed still offers the loaded kind\'s action', async (t) => {
    const h = await open(t, 'paketlar', [
      { args: on('shell', 'pm', 'list', 'packages', '-f', '-d'), stdout: listing(401) },
      { prefix: on('shell', 'cmd', 'package', 'install-existing'), stdout: 'ok\n' },
    ]);
    await load(h, 'yashirin');
    await h.page.selectOption('#paket-tur', 'uchinchi');
    // The 401st row was beyond the first drawing.
    await h.page.fill('#paket-qidir', 'n00400');
    assert.deepEqual((await rowsOf(h)).map((r) => [r.nom, r.tugma]), [['com.app.n00400', 'tiklash']]);
    h.clearCalls();
    await row(h, 'com.app.n00400').click();
    await h.idle();
    assert.deepEqual(h.callNames(), ['paket_tikla']);
  });

  test('a failed restore keeps the row and enables its button again', async (t) => {
    const h = await open(t, 'paketlar', [
      { args: on('shell', 'pm', 'list', 'packages', '-f', '-d'), stdout: 'package:/system/app/Soat/Soat.apk=com.android.deskclock\n' },
      { prefix: on('shell', 'cmd'), stderr: 'Exception occurred\n', exit: 1 },
    ]);
    await load(h, 'yashirin');
    const lines = await linesAfter(h, async () => {
      await row(h, 'com.android.deskclock').click();
      await h.idle();
    });
    assert.deepEqual(lines, [`xato: ${h.lastCall('paket_tikla').xato}`]);
    assert.equal((await rowsOf(h)).length, 1);
    assert.equal(await row(h, 'com.android.deskclock').isDisabled(), false);
  });
});

// adb with one device whose package manager keeps each package's state
// (tests/fixtures/device).
const DEVICE_ADB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../fixtures/device/adb');

describe('packages: hidden and restored on a device that keeps them', () => {
  // The device's table of packages: "NAME STATE PATH [refuse]".
  async function onDevice(t, table) {
    const h = await openPage(t, browser(), {
      tools: { scrcpy: scrcpyScenario() },
      env: (dir) => ({ KELVOR_ADB: DEVICE_ADB, DEVICE_SERIAL: S, DEVICE_ROOT: path.join(dir, 'device') }),
    });
    fs.mkdirSync(path.join(h.dir, 'device'));
    fs.writeFileSync(path.join(h.dir, 'device', 'packages'), table);
    await h.load();
    await h.click('.tab[data-tab="paketlar"]');
    return h;
  }
  const names = async (h) => (await rowsOf(h)).map((r) => [r.nom, r.tugma]);
  const press = (h, nom) =>
    linesAfter(h, async () => {
      await row(h, nom).click();
      await h.idle();
    });

  test('what «yashirish» hides is listed under «Yashirilgan (-d)» and «tiklash» brings it back, a disabled package too', async (t) => {
    const h = await onDevice(
      t,
      'com.android.deskclock enabled /system/app/Soat/Soat.apk\n' + 'com.byd.radio disabled /product/app/Radio/Radio.apk\n',
    );
    await load(h, 'tizim');
    assert.deepEqual(await names(h), [
      ['com.android.deskclock', 'yashirish'],
      ['com.byd.radio', 'yashirish'],
    ]);
    h.answerDialogs(true);
    assert.deepEqual(await press(h, 'com.android.deskclock'), [
      'ok: Yashirildi «com.android.deskclock»: Success (zavod paketi yashirildi — «tiklash» bilan qaytariladi)',
    ]);

    await load(h, 'yashirin');
    assert.deepEqual(
      (await rowsOf(h)).map((r) => [r.nom, r.yol, r.tugma]),
      [
        ['com.android.deskclock', '/system/app/Soat/Soat.apk', 'tiklash'],
        ['com.byd.radio', '/product/app/Radio/Radio.apk', 'tiklash'],
      ],
    );
    assert.deepEqual(await press(h, 'com.android.deskclock'), [
      'ok: Tiklandi «com.android.deskclock»: Package com.android.deskclock installed for user: 0',
    ]);
    assert.deepEqual(await press(h, 'com.byd.radio'), ['ok: Tiklandi «com.byd.radio»: Package com.byd.radio new state: enabled']);
    assert.deepEqual(await names(h), []);

    assert.deepEqual(await linesAfter(h, () => load(h, 'yashirin')), ['ok: 0 ta paket yuklandi.']);
    await load(h, 'tizim');
    assert.deepEqual(await names(h), [
      ['com.android.deskclock', 'yashirish'],
      ['com.byd.radio', 'yashirish'],
    ]);
    assert.deepEqual(h.errors(), []);
  });

  test('a restore that the package manager refuses is an error and the row stays', async (t) => {
    const h = await onDevice(t, 'com.byd.klimat disabled /vendor/app/Klimat/Klimat.apk refuse\n');
    await load(h, 'yashirin');
    assert.deepEqual(await press(h, 'com.byd.klimat'), [
      'xato: java.lang.SecurityException: Shell cannot change component state for com.byd.klimat',
    ]);
    assert.deepEqual(await names(h), [['com.byd.klimat', 'tiklash']]);
    assert.equal(await h.text('#paket-soni'), '1 / 1');
    assert.equal(await row(h, 'com.byd.klimat').isDisabled(), false);
    await load(h, 'yashirin');
    assert.deepEqual(await names(h), [['com.byd.klimat', 'tiklash']]);
  });
});

test('filtering 10,000 cached rows on a keystroke (figure reported, not asserted)', async (t) => {
  const h = await open(t, 'paketlar', [{ args: on('shell', 'pm', 'list', 'packages', '-f', '-3'), stdout: listing(10000, (i) => `com.${['byd', 'app', 'car'][i % 3]}.n${i}`) }]);
  await h.click('#btn-paketlar');
  assert.equal(await h.text('#paket-soni'), '10000 / 10000');
  const { handler, laidOut } = await h.page.evaluate(() => {
    const field = document.getElementById('paket-qidir');
    const list = document.getElementById('paketlar-royxat');
    const handler = [];
    const laidOut = [];
    // Typing "byd.n1" and erasing it again: broad and narrow filters alike.
    const steps = ['b', 'by', 'byd', 'byd.', 'byd.n', 'byd.n1', 'byd.n', 'byd.', 'byd', 'by', 'b', ''];
    for (let round = 0; round < 10; round++) {
      for (const v of steps) {
        field.value = v;
        const t0 = performance.now();
        field.dispatchEvent(new Event('input'));
        const t1 = performance.now();
        void list.offsetHeight; // the layout that the next frame would do
        handler.push(t1 - t0);
        laidOut.push(performance.now() - t0);
      }
    }
    return { handler, laidOut };
  });
  const figure = (xs) => {
    const s = [...xs].sort((x, y) => x - y);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))].toFixed(1);
    return `median ${at(0.5)} ms, 90th percentile ${at(0.9)} ms`;
  };
  t.diagnostic(`filter over 10000 rows, ${handler.length} keystrokes: handler ${figure(handler)}; with layout ${figure(laidOut)}`);
  assert.equal(await h.text('#paket-soni'), '10000 / 10000');
  assert.equal((await rowsOf(h)).length, 400);
});
