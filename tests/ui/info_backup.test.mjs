// Tabs 3 and 4: reading the device information and taking a backup.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { adbScenario, devicesOutput, linesSince, openPage, scrcpyScenario, useBrowser, waitFor } from './harness.mjs';

const browser = useBrowser();

const open = (t, opts) => openPage(t, browser(), opts);

const S = 'R58M123';
const on = (...args) => ['-s', S, ...args];
const INSTALLED = 'package:a\npackage:b\npackage:c\npackage:x\npackage:h1\npackage:h2\n';

// A device that answers every read; `extra` rules come first and win.
function device(extra = [], props = {}) {
  const p = {
    'ro.build.display.id': 'QKQ1.200830.002',
    'persist.sys.locale': 'zh-CN',
    'ro.product.model': 'BYD Song <Plus> & "Pro"',
    'ro.build.version.release': '10',
    ...props,
  };
  return {
    adb: adbScenario([
      ...extra,
      { args: ['devices', '-l'], stdout: devicesOutput([`${S} device product:song`]) },
      { args: on('shell', 'true'), stdout: '' },
      ...Object.entries(p).map(([k, v]) => ({ args: on('shell', 'getprop', k), stdout: v + '\n' })),
      { args: on('shell', 'pm', 'list', 'packages', '-s'), stdout: 'package:a\npackage:b\npackage:c\n' },
      { args: on('shell', 'pm', 'list', 'packages', '-3'), stdout: 'package:x\n' },
      { args: on('shell', 'pm', 'list', 'packages', '-d'), stdout: 'package:h1\npackage:h2\n' },
      // The lists that the hidden set and the backup's captures are made of: h1 and h2 are disabled.
      { args: on('shell', 'pm', 'list', 'packages'), stdout: INSTALLED },
      { args: on('shell', 'pm', 'list', 'packages', '-u'), stdout: INSTALLED },
      { args: on('shell', 'pm', 'list', 'packages', '-f', '-d'), stdout: 'package:/system/app/h1.apk=h1\npackage:/system/app/h2.apk=h2\n' },
      { prefix: on('shell', 'pm', 'list', 'packages', '-f'), stdout: 'package:/system/app/a.apk=a\npackage:/system/app/h1.apk=h1\npackage:/system/app/h2.apk=h2\n' },
      { prefix: on(), stdout: 'dump\n' },
    ]),
    scrcpy: scrcpyScenario(),
  };
}

const utcDate = () => new Date().toISOString().slice(0, 10);

const table = (h, sel) =>
  h.page.$$eval(`${sel} table tr`, (r) => r.map((tr) => [tr.querySelector('th').textContent, tr.querySelector('td').textContent]));
const notes = (h, sel) => h.page.$$eval(`${sel} .ogoh`, (n) => n.map((e) => [e.className, e.textContent]));

describe('information', () => {
  test('shows the table and the warnings, remembers the reading and suggests a name', async (t) => {
    const h = await open(t, { tools: device() });
    await h.load();
    await h.click('.tab[data-tab="malumot"]');
    const before = (await h.log()).length;
    const read = h.hold('malumot');
    await h.page.click('#btn-malumot');
    await read.arrived;
    assert.equal(await h.page.isDisabled('#btn-malumot'), true);
    read.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-malumot'), false);

    const m = h.lastCall('malumot').javob;
    assert.deepEqual(h.lastCall('malumot').args, { serial: S });
    assert.equal(m.ogohlantirish.length, 2);
    assert.deepEqual(await table(h, '#malumot-natija'), [
      ['Model (zavod kodi)', 'BYD Song <Plus> & "Pro"'],
      ['Android', '10'],
      ['Build ID', 'QKQ1.200830.002'],
      ['Build sanasi', '2020-08-30'],
      ['Til / region', 'zh-CN'],
      ['Tizim paketlari (-s)', '3'],
      ["Keyin o'rnatilgan (-3)", '1'],
      ['Yashirilgan (-d)', '2'],
    ]);
    assert.deepEqual(await notes(h, '#malumot-natija'), m.ogohlantirish.map((w) => ['ogoh sariq', w]));
    const order = await h.page.$eval('#malumot-natija', (r) => [...r.children].map((e) => e.tagName));
    assert.deepEqual(order, ['DIV', 'DIV', 'TABLE'], 'the warnings stand above the table');
    assert.equal(await h.page.$$eval('#malumot-natija td b, #malumot-natija td plus', (e) => e.length), 0);

    assert.deepEqual(await linesSince(h, before), [
      `ok: Ma'lumot o'qildi: ${m.model}, Android ${m.android}, ${m.build_sana}`,
      ...m.ogohlantirish.map((w) => `xato: Ogohlantirish: ${w}`),
    ]);
    assert.deepEqual(await h.page.evaluate(() => [oxirgiModel, oxirgiMalumot]), [m.model, m]);
    assert.equal(await h.page.inputValue('#zax-nom'), `byd-song-plus-pro-${utcDate()}`);
  });

  test('a reading with no warnings shows the table alone; a typed name is kept', async (t) => {
    const h = await open(t, {
      tools: device(
        [
          { args: on('shell', 'pm', 'list', 'packages', '-d'), stdout: '' },
          { args: on('shell', 'pm', 'list', 'packages', '-f', '-d'), stdout: '' },
        ],
        { 'persist.sys.locale': 'uz-UZ' },
      ),
    });
    await h.load();
    await h.click('.tab[data-tab="zaxira"]');
    await h.page.fill('#zax-nom', 'mening-nomim');
    await h.click('.tab[data-tab="malumot"]');
    await h.click('#btn-malumot');
    assert.deepEqual(await notes(h, '#malumot-natija'), []);
    assert.equal((await table(h, '#malumot-natija')).length, 8);
    assert.equal(await h.page.inputValue('#zax-nom'), 'mening-nomim');
    assert.match((await h.logLines()).at(-1), /^ok: Ma'lumot o'qildi: /);
  });

  test('a failed reading shows a red note and keeps the earlier reading', async (t) => {
    const h = await open(t, { tools: device() });
    await h.load();
    await h.click('.tab[data-tab="malumot"]');
    await h.click('#btn-malumot');
    const first = h.lastCall('malumot').javob;

    h.scenario('adb', device([{ args: on('shell', 'true'), stderr: `error: device '${S}' not found\n`, exit: 1 }]).adb);
    const before = (await h.log()).length;
    await h.click('#btn-malumot');
    const xato = h.lastCall('malumot').xato;
    assert.ok(xato.startsWith("Qurilmaga ulanib bo'lmadi: "), xato);
    assert.deepEqual(await h.page.$eval('#malumot-natija', (r) => [...r.children].map((e) => [e.className, e.textContent])), [['ogoh qizil', xato]]);
    assert.deepEqual(await linesSince(h, before), [`xato: ${xato}`]);
    assert.deepEqual(await h.page.evaluate(() => [oxirgiModel, oxirgiMalumot]), [first.model, first]);
    assert.equal(await h.page.isDisabled('#btn-malumot'), false);
  });
});

describe('backup name suggestion', () => {
  test('from the last model, in slug form, with the UTC date', async (t) => {
    const h = await open(t);
    await h.load();
    const cases = [
      ['BYD Song Plus', 'byd-song-plus'],
      ['—', ''],
      ['', 'qurilma'],
      ['  SM-T505 (EU) ', 'sm-t505-eu'],
      ['--Geely__Coolray--', 'geely-coolray'],
      ['Ёлка X1', 'x1'],
      ['HAVAL H6', 'haval-h6'],
    ];
    const got = await h.page.evaluate(
      (models) =>
        models.map((m) => {
          oxirgiModel = m;
          return zaxiraNomiTaklif();
        }),
      cases.map(([m]) => m),
    );
    const date = utcDate();
    assert.deepEqual(got, cases.map(([, slug]) => `${slug}-${date}`));
  });

  test('the date is the UTC one, also where local midnight has passed', async (t) => {
    const h = await open(t, { timezoneId: 'Asia/Tashkent' });
    await h.load();
    await h.page.clock.setFixedTime(new Date('2026-08-05T20:30:00Z'));
    const [local, name] = await h.page.evaluate(() => [new Date().toLocaleDateString('en-CA'), zaxiraNomiTaklif()]);
    assert.equal(local, '2026-08-06');
    assert.equal(name, 'qurilma-2026-08-05');
  });

  test('"Nom taklif qil" always overwrites the name field', async (t) => {
    const h = await open(t);
    await h.load();
    await h.click('.tab[data-tab="zaxira"]');
    await h.page.fill('#zax-nom', 'eski-nom');
    h.clearCalls();
    await h.click('#btn-zax-nom');
    assert.equal(await h.page.inputValue('#zax-nom'), `qurilma-${utcDate()}`);
    assert.deepEqual(h.calls(), []);
  });
});

describe('backup', () => {
  async function ready(t, tools) {
    const h = await open(t, { tools });
    await h.load();
    await h.click('.tab[data-tab="zaxira"]');
    return h;
  }

  test('one empty file: red row, red note, red log line', async (t) => {
    const h = await ready(t, device([{ args: on('shell', 'pm', 'list', 'packages', '-d'), stdout: '' }]));
    const root = path.join(h.dir, 'zaxiralar');
    fs.mkdirSync(root);
    await h.page.fill('#zax-ildiz', ` ${root} `);
    await h.page.fill('#zax-nom', 'byd-01');
    assert.equal(await h.page.isDisabled('#btn-zax-och'), true);
    const before = (await h.log()).length;

    const run = h.hold('zaxira');
    await h.page.click('#btn-zaxira');
    await run.arrived;
    assert.deepEqual(await notes(h, '#zaxira-natija'), [['ogoh sariq', 'Zaxira olinmoqda…']]);
    assert.equal(await h.page.isDisabled('#btn-zaxira'), true);
    run.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-zaxira'), false);

    const c = h.lastCall('zaxira');
    assert.deepEqual(c.args, { sorov: { serial: S, ildiz: ` ${root} `, nom: 'byd-01' } });
    assert.deepEqual(Object.keys(c.args.sorov), ['serial', 'ildiz', 'nom']);
    const z = c.javob;
    assert.equal(z.hammasi_ok, false);
    assert.deepEqual(await notes(h, '#zaxira-natija'), [['ogoh qizil', z.xabar]]);
    const rows = await table(h, '#zaxira-natija');
    assert.equal(rows.length, 9);
    assert.deepEqual(rows, z.fayllar.map((f) => [f.nom, f.ok ? `${f.bayt} bayt ✅` : `${f.bayt} bayt 🔴 BO'SH`]));
    assert.ok(z.fayllar.every((f) => f.ok || f.bayt === 0));
    assert.deepEqual(rows.filter(([, v]) => v.includes('🔴')), [['paketlar-yashirin.txt', "0 bayt 🔴 BO'SH"]]);
    assert.equal(await h.page.$eval('#zaxira-natija .karta .izoh', (e) => e.textContent), z.papka);
    assert.deepEqual(await linesSince(h, before), [`xato: ${z.xabar}`]);
    assert.deepEqual(await h.page.evaluate(() => [oxirgiZaxiraPapka, oxirgiZaxiraOk]), [z.papka, false]);
    assert.equal(await h.page.isDisabled('#btn-zax-och'), false);
    assert.equal(await h.page.inputValue('#zax-nom'), 'byd-01', 'the fields keep their values');
  });

  test('a file that holds what the device answered with an error is shown as an error, not as empty', async (t) => {
    const h = await ready(t, device());
    const z = {
      papka: '/srv/z/song',
      fayllar: [
        { nom: 'getprop.txt', bayt: 120, ok: true },
        { nom: 'jurnal-oldin.txt', bayt: 69, ok: false },
        { nom: 'paketlar-yashirin.txt', bayt: 0, ok: false },
      ],
      hammasi_ok: false,
      xabar: '🔴 ZAXIRA TO\'LIQ EMAS.',
    };
    h.override('zaxira', () => ({ javob: z }));
    await h.page.fill('#zax-nom', 'song');
    await h.click('#btn-zaxira');
    assert.deepEqual(await table(h, '#zaxira-natija'), [
      ['getprop.txt', '120 bayt ✅'],
      ['jurnal-oldin.txt', '69 bayt 🔴 XATO'],
      ['paketlar-yashirin.txt', "0 bayt 🔴 BO'SH"],
    ]);
  });

  test('a complete backup is green; the next start offers its root; the folder opens', async (t) => {
    const h = await ready(t, device([{ args: on('shell', 'pm', 'list', 'packages', '-d'), stdout: 'package:h\n' }]));
    const root = path.join(h.dir, 'zax <&>');
    fs.mkdirSync(root);
    await h.page.fill('#zax-ildiz', root);
    await h.page.fill('#zax-nom', 'toliq');
    await h.click('#btn-zaxira');
    const z = h.lastCall('zaxira').javob;
    assert.equal(z.hammasi_ok, true);
    assert.deepEqual(await notes(h, '#zaxira-natija'), [['ogoh yashil', z.xabar]]);
    assert.equal(await h.page.$eval('#zaxira-natija .karta .izoh', (e) => e.textContent), z.papka);
    assert.equal((await h.logLines()).at(-1), `ok: ${z.xabar}`);
    assert.deepEqual(await h.page.evaluate(() => [oxirgiZaxiraPapka, oxirgiZaxiraOk]), [z.papka, true]);

    await h.click('#btn-zax-och');
    assert.deepEqual(h.lastCall('papkani_och').args, { yol: z.papka });
    await waitFor(() => h.toolCalls('xdg-open').length > 0);
    assert.deepEqual(h.toolCalls('xdg-open'), [[z.papka]]);

    await h.load();
    assert.equal(await h.page.inputValue('#zax-ildiz'), root);
  });

  test('a refused backup shows a red note and leaves the last-backup state', async (t) => {
    const h = await ready(t, device());
    await h.page.fill('#zax-ildiz', h.dir);
    await h.page.fill('#zax-nom', '   ');
    const before = (await h.log()).length;
    await h.click('#btn-zaxira');
    const xato = h.lastCall('zaxira').xato;
    assert.equal(xato, 'Zaxira papkasi uchun nom kerak (masalan: byd-song-2026-08-05-01A123BB).');
    assert.deepEqual(await notes(h, '#zaxira-natija'), [['ogoh qizil', xato]]);
    assert.deepEqual(await linesSince(h, before), [`xato: ${xato}`]);
    assert.deepEqual(await h.page.evaluate(() => [oxirgiZaxiraPapka, oxirgiZaxiraOk]), ['', false]);
    assert.equal(await h.page.isDisabled('#btn-zax-och'), true);
    assert.equal(await h.page.isDisabled('#btn-zaxira'), false);
  });

  test('"Papkani ochish" logs a failure to open', async (t) => {
    const h = await ready(t, device());
    const root = path.join(h.dir, 'r');
    fs.mkdirSync(root);
    await h.page.fill('#zax-ildiz', root);
    await h.page.fill('#zax-nom', 'ketadi');
    await h.click('#btn-zaxira');
    const z = h.lastCall('zaxira').javob;
    fs.rmSync(z.papka, { recursive: true });
    await h.click('#btn-zax-och');
    const xato = h.lastCall('papkani_och').xato;
    assert.equal(xato, `Papka topilmadi: ${z.papka}`);
    assert.equal((await h.logLines()).at(-1), `xato: ${xato}`);
  });

  test('"Tanlash…" offers the current root and takes the chosen folder', async (t) => {
    const h = await ready(t, device());
    await h.page.fill('#zax-ildiz', '/eski/ildiz');
    h.answerDialogs('/yangi/ildiz', null);
    await h.click('#btn-zax-tanla');
    assert.deepEqual(h.lastCall('papka_tanla').args, { sarlavha: 'Zaxira ildizini tanlang', boshlangich: '/eski/ildiz' });
    assert.equal(await h.page.inputValue('#zax-ildiz'), '/yangi/ildiz');
    await h.click('#btn-zax-tanla');
    assert.deepEqual(h.lastCall('papka_tanla').args, { sarlavha: 'Zaxira ildizini tanlang', boshlangich: '/yangi/ildiz' });
    assert.equal(await h.page.inputValue('#zax-ildiz'), '/yangi/ildiz', 'a cancel changes nothing');
  });
});

// The window hands the page loaded again the calls of the page whose process
// died: those still running, then each one's answer once it has come.
describe('calls of the page that died', () => {
  const FILES = [
    'getprop.txt',
    'paketlar.txt',
    'paketlar-user.txt',
    'paketlar-tizim.txt',
    'paketlar-yashirin.txt',
    'sozlama-system.txt',
    'sozlama-secure.txt',
    'sozlama-global.txt',
    'jurnal-oldin.txt',
  ];
  const BACKUP = {
    papka: '/srv/zaxira/song-1',
    fayllar: FILES.map((nom) => ({ nom, bayt: 10, ok: true })),
    hammasi_ok: true,
    xabar: "Zaxira to'liq: 9 fayl, hammasi bo'sh emas.",
  };
  const SOROV = { sorov: { serial: S, ildiz: '/srv/zaxira', nom: 'song-1' } };

  async function ready(t) {
    const h = await open(t, { tools: device() });
    await h.load();
    await h.click('.tab[data-tab="zaxira"]');
    return h;
  }

  test('a backup still running is told of and keeps its button; its answer is shown as the dead page would have', async (t) => {
    const h = await ready(t);
    const before = (await h.log()).length;
    const id = await h.oldingi({ buyruq: 'zaxira', args: SOROV, ishlamoqda: true });
    assert.deepEqual(await linesSince(h, before), [
      `info: «Zaxira olish» (${S}) sahifa qayta yuklanganda hali ishlayotgan edi — qayta boshlamang, natijasi shu yerda ko'rinadi.`,
    ]);
    assert.deepEqual(await notes(h, '#zaxira-natija'), [['ogoh sariq', 'Zaxira olinmoqda…']]);
    assert.equal(await h.page.isDisabled('#btn-zaxira'), true);

    await h.oldingi({ id, buyruq: 'zaxira', args: SOROV, natija: { javob: BACKUP } });
    assert.deepEqual(await notes(h, '#zaxira-natija'), [['ogoh yashil', BACKUP.xabar]]);
    assert.equal((await table(h, '#zaxira-natija')).length, 9);
    assert.deepEqual(await h.page.evaluate(() => [!el('btn-zaxira').disabled, !el('btn-zax-och').disabled]), [true, true]);
    assert.equal((await h.logLines()).at(-1), `ok: ${BACKUP.xabar}`);
    assert.deepEqual(h.acks(), [id]);
    const record = await h.page.evaluate(() => yozuvMatni());
    assert.match(record, /Papka: `\/srv\/zaxira\/song-1`\n\n✅ Barcha fayllar bo'sh emas — zaxira to'liq\./);
    assert.doesNotMatch(record, /ZAXIRA OLINMAGAN/);
    assert.ok(h.calls().every((c) => c.buyruq !== 'zaxira'), 'nothing is sent again');

    // Handed over again, as after a second death before the acknowledgement.
    const lines = (await h.log()).length;
    await h.oldingi({ id, buyruq: 'zaxira', args: SOROV, natija: { javob: BACKUP } });
    assert.equal((await h.log()).length, lines, 'shown once');
    assert.deepEqual(h.errors(), []);
  });

  const cases = [
    {
      name: 'an information read',
      entry: { buyruq: 'malumot', args: { serial: S }, natija: { javob: { model: 'HU', android: '10', build_id: 'Q.200830.1', build_sana: '2020-08-30', locale: 'uz', tizim_paket: 3, uchinchi_paket: 1, yashirin_paket: 0, ogohlantirish: [] } } },
      lines: ["ok: Ma'lumot o'qildi: HU, Android 10, 2020-08-30"],
      shown: () => [el('malumot-natija').querySelector('td')?.textContent, oxirgiModel],
      expect: ['HU', 'HU'],
    },
    {
      name: 'a failed information read',
      entry: { buyruq: 'malumot', args: { serial: S }, natija: { xato: "Qurilmaga ulanib bo'lmadi: offline" } },
      lines: ["xato: Qurilmaga ulanib bo'lmadi: offline"],
      shown: () => [el('malumot-natija').textContent, oxirgiMalumot],
      expect: ["Qurilmaga ulanib bo'lmadi: offline", null],
    },
    {
      name: 'an information read of a device no longer chosen',
      entry: { buyruq: 'malumot', args: { serial: 'BOSHQA' }, natija: { javob: { model: 'X', android: '9', build_id: '—', build_sana: '—', locale: '—', tizim_paket: 0, uchinchi_paket: 0, yashirin_paket: 0, ogohlantirish: [] } } },
      lines: ["ok: «BOSHQA» uchun javob (bu qurilma endi tanlanmagan, sahifaga qo'yilmadi): Ma'lumot o'qildi: X, Android 9, —"],
      shown: () => [el('malumot-natija').textContent, oxirgiMalumot],
      expect: ['', null],
    },
    {
      name: 'a package list',
      entry: { buyruq: 'paketlar', args: { serial: S, tur: 'tizim' }, natija: { javob: [{ nom: 'com.byd.radio', yol: '/system/app/R.apk', zavodniki: true }] } },
      lines: ['ok: 1 ta paket yuklandi.'],
      shown: () => [[...document.querySelectorAll('#paketlar-royxat .qurilma button')].map((b) => b.textContent), el('paket-soni').textContent],
      expect: [['yashirish'], '1 / 1'],
    },
    {
      name: 'an APK installation',
      entry: { buyruq: 'apklar_ornat', args: { serial: S, yollar: ['/srv/navi.apk'] }, natija: { javob: [{ yol: '/srv/navi.apk', ok: true, xabar: 'Success' }] } },
      lines: ['ok: APK navi.apk: Success'],
      shown: () => [el('apk-natija').querySelector('.ogoh').textContent],
      expect: ['✅ 1 ta APK o\'rnatildi.'],
    },
    {
      name: 'a restore',
      entry: { buyruq: 'paket_tikla', args: { serial: S, paket: 'com.byd.radio' }, natija: { javob: 'Package com.byd.radio installed for user: 0' } },
      lines: ['ok: Tiklandi «com.byd.radio»: Package com.byd.radio installed for user: 0'],
      shown: () => [],
      expect: [],
    },
    {
      name: 'a command the page does not show',
      entry: { buyruq: 'papka_tanla', args: { sarlavha: 'x', boshlangich: '' }, natija: { javob: null } },
      lines: [],
      shown: () => [],
      expect: [],
    },
  ];
  for (const c of cases) {
    test(`${c.name}: shown as the dead page would have shown it`, async (t) => {
      const h = await ready(t);
      const before = (await h.log()).length;
      const id = await h.oldingi(c.entry);
      assert.deepEqual(await linesSince(h, before), c.lines);
      assert.deepEqual(await h.page.evaluate(c.shown), c.expect);
      assert.deepEqual(h.acks(), [id]);
      assert.deepEqual(h.errors(), []);
    });
  }
});
