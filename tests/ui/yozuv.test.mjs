// Tab 7 (the car record) and saving the log panel.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, test } from 'node:test';

import { adbScenario, devicesOutput, linesAfter, openPage, scrcpyScenario, useBrowser } from './harness.mjs';

const FIXTURES = path.join(path.dirname(fileURLToPath(import.meta.url)), 'fixtures');

const browser = useBrowser();

const S = 'R58M123';
const on = (...args) => ['-s', S, ...args];
const INSTALLED = 'package:a\npackage:b\npackage:c\npackage:x\npackage:h1\npackage:h2\n';

// A device that answers the information read and every backup capture.
function device(rules = []) {
  const props = {
    'ro.build.display.id': 'QKQ1.200830.002',
    'persist.sys.locale': 'zh-CN',
    'ro.product.model': 'BYD-SONG_L 2024',
    'ro.build.version.release': '10',
  };
  return adbScenario([
    ...rules,
    { args: ['devices', '-l'], stdout: devicesOutput([`${S} device product:song`]) },
    { args: on('shell', 'true'), stdout: '' },
    ...Object.entries(props).map(([k, v]) => ({ args: on('shell', 'getprop', k), stdout: v + '\n' })),
    { args: on('shell', 'pm', 'list', 'packages', '-s'), stdout: 'package:a\npackage:b\npackage:c\n' },
    { args: on('shell', 'pm', 'list', 'packages', '-3'), stdout: 'package:x\n' },
    { args: on('shell', 'pm', 'list', 'packages', '-d'), stdout: 'package:h1\npackage:h2\n' },
    // The lists that the hidden set and the backup's captures are made of: h1 and h2 are disabled.
    { args: on('shell', 'pm', 'list', 'packages'), stdout: INSTALLED },
    { args: on('shell', 'pm', 'list', 'packages', '-u'), stdout: INSTALLED },
    { args: on('shell', 'pm', 'list', 'packages', '-f', '-d'), stdout: 'package:/system/app/h1.apk=h1\npackage:/system/app/h2.apk=h2\n' },
    { prefix: on('shell', 'pm', 'list', 'packages', '-f'), stdout: 'package:/system/app/a.apk=a\npackage:/system/app/h1.apk=h1\npackage:/system/app/h2.apk=h2\n' },
    { prefix: on(), stdout: 'dump\n' },
  ]);
}

// A page loaded at a fixed moment: 14:05:09 UTC on 2026-08-05, which is
// already the next day in the browser's time zone.
const NOW = '2026-08-05T14:05:09Z';
async function open(t, opts = {}) {
  const h = await openPage(t, browser(), {
    timezoneId: 'Pacific/Kiritimati',
    ...opts,
    tools: { adb: device(), scrcpy: scrcpyScenario(), ...opts.tools },
  });
  await h.page.clock.setFixedTime(new Date(NOW));
  await h.load();
  return h;
}

function folder(h, name) {
  const dir = path.join(h.dir, name);
  fs.mkdirSync(dir, { recursive: true });
  return dir;
}

// Fills tab 7's fields (the tab is opened first).
async function fill(h, fields) {
  await h.click('.tab[data-tab="yozuv"]');
  for (const [id, value] of Object.entries(fields)) {
    if (id === 'y-kafolat' || id === 'y-tekkan') await h.page.selectOption(`#${id}`, value);
    else await h.page.fill(`#${id}`, value);
  }
}

async function createRecord(h) {
  await h.click('.tab[data-tab="yozuv"]');
  await h.click('#btn-yozuv');
  return h.lastCall('matnni_saqla');
}
describe('car record', () => {
  test('the selectors offer three answers each and start on "Noma\'lum"', async (t) => {
    const h = await open(t);
    for (const id of ['y-kafolat', 'y-tekkan']) {
      const options = await h.page.$$eval(`#${id} option`, (o) => o.map((e) => [e.value, e.textContent, e.selected]));
      assert.deepEqual(options, [
        ["Noma'lum", "Noma'lum", true],
        ['Ha', 'Ha', false],
        ["Yo'q", "Yo'q", false],
      ]);
    }
    assert.equal(await h.page.getAttribute('#y-ish', 'placeholder'), "Yandex Navi o'rnatildi\nYouTube o'rnatildi");
    assert.equal(await h.page.isDisabled('#btn-yozuv-och'), true);
  });

  test('file names from the trade name, the plate and the UTC date', async (t) => {
    const h = await open(t);
    const dir = folder(h, 'mashinalar');
    await h.click('.tab[data-tab="yozuv"]');
    await h.page.fill('#y-papka', `  ${dir}  `);
    const cases = [
      [{ 'y-model': 'BYD Song Plus', 'y-raqam': '01 A 123 BB' }, '2026-08-05-byd-song-plus-01A123BB.md'],
      [{ 'y-model': '  --Chery Tiggo 7 Pro!--  ', 'y-raqam': ' 10-b 777 cc ' }, '2026-08-05-chery-tiggo-7-pro-10b777cc.md'],
      [{ 'y-model': 'BYD Song Plus', 'y-raqam': '' }, '2026-08-05-byd-song-plus-raqamsiz.md'],
      [{ 'y-model': 'BYD Song Plus', 'y-raqam': 'АВ 123 ВС' }, '2026-08-05-byd-song-plus-123.md'],
      [{ 'y-model': 'BYD Song Plus', 'y-raqam': 'АВС' }, '2026-08-05-byd-song-plus-.md'],
      [{ 'y-model': '   ', 'y-raqam': '01A123BB' }, '2026-08-05-mashina-01A123BB.md'],
      [{ 'y-model': 'Лада Веста', 'y-raqam': '01A123BB' }, '2026-08-05--01A123BB.md'],
    ];
    for (const [fields, name] of cases) {
      await fill(h, fields);
      const call = await createRecord(h);
      assert.equal(call.args.fayl, name, JSON.stringify(fields));
      assert.equal(call.args.papka, dir, 'the folder is sent trimmed');
      assert.equal(call.javob, path.join(dir, name));
      assert.ok(fs.existsSync(call.javob));
    }
    // After an information read an empty trade name takes the device model.
    await h.click('.tab[data-tab="malumot"]');
    await h.click('#btn-malumot');
    await fill(h, { 'y-model': '', 'y-raqam': '01 A 123 BB' });
    assert.equal((await createRecord(h)).args.fayl, '2026-08-05-byd-song-l-2024-01A123BB.md');
    assert.deepEqual(h.errors(), []);
  });

  test('without a reading or a backup, every field empty, after "tozalash"', async (t) => {
    const h = await open(t);
    const dir = folder(h, 'mashinalar');
    await h.click('.tab[data-tab="yozuv"]');
    await h.page.fill('#y-papka', dir);
    await h.click('#btn-jurnal-tozala');
    const call = await createRecord(h);
    const expected = fs.readFileSync(path.join(FIXTURES, 'yozuv-bosh.md'), 'utf8');
    assert.equal(call.args.matn, expected);
    assert.equal(call.args.fayl, '2026-08-05-mashina-raqamsiz.md');
    assert.equal(fs.readFileSync(call.javob, 'utf8'), expected);

    assert.deepEqual(await h.page.$$eval('#yozuv-natija > *', (n) => n.map((e) => [e.className, e.textContent])), [
      ['ogoh yashil', `Saqlandi: ${call.javob}`],
    ]);
    assert.equal(await h.page.isDisabled('#btn-yozuv-och'), false);
    assert.deepEqual(await h.logLines(), [`ok: Mashina yozuvi saqlandi: ${call.javob}`]);
  });

  test('after a reading with warnings and a complete backup, fields filled in', async (t) => {
    const h = await open(t);
    await h.click('#btn-jurnal-tozala');
    await h.click('.tab[data-tab="malumot"]');
    await h.click('#btn-malumot');
    await h.click('.tab[data-tab="zaxira"]');
    const root = folder(h, 'zaxira');
    await h.page.fill('#zax-ildiz', root);
    await h.page.fill('#zax-nom', 'song-01');
    await h.click('#btn-zaxira');
    assert.equal(h.lastCall('zaxira').javob.hammasi_ok, true);

    const dir = folder(h, 'mashinalar');
    await h.click('.tab[data-tab="yozuv"]');
    await fill(h, {
      'y-mijoz': '  Alisher Karimov ',
      'y-telefon': '+998 90 123 45 67',
      'y-raqam': '01 A 123 BB',
      'y-model': 'BYD Song Plus',
      'y-kafolat': 'Ha',
      'y-tekkan': "Yo'q",
      'y-ish': "\n  Yandex Navi o'rnatildi  \n\n\t\nYouTube o'rnatildi\n",
      'y-izoh': ' 60 daq · 300 000 so\'m ',
      'y-papka': dir,
    });
    // Two saves: the second record holds the first save's log line.
    await h.click('#btn-yozuv');
    const call = await createRecord(h);
    const expected = fs
      .readFileSync(path.join(FIXTURES, 'yozuv-tola.md'), 'utf8')
      .replaceAll('@ZAXIRA@', path.join(root, 'song-01'))
      .replaceAll('@YOZUV@', path.join(dir, '2026-08-05-byd-song-plus-01A123BB.md'));
    assert.equal(call.args.matn, expected);
    assert.equal(fs.readFileSync(call.javob, 'utf8'), expected);
    assert.deepEqual(h.errors(), []);
  });

  test('an incomplete backup: the folder and the red line; a failed reading keeps the earlier one', async (t) => {
    const h = await open(t);
    await h.click('.tab[data-tab="malumot"]');
    await h.click('#btn-malumot');
    h.scenario('adb', device([
      { args: on('shell', 'true'), stderr: 'error: closed\n', exit: 1 },
      { args: on('logcat', '-d'), stdout: '' },
    ]));
    await h.click('#btn-malumot');
    assert.ok(h.lastCall('malumot').xato);
    await h.click('.tab[data-tab="zaxira"]');
    const root = folder(h, 'zaxira');
    await h.page.fill('#zax-ildiz', root);
    await h.page.fill('#zax-nom', 'song-02');
    await h.click('#btn-zaxira');
    assert.equal(h.lastCall('zaxira').javob.hammasi_ok, false);

    await fill(h, { 'y-papka': folder(h, 'mashinalar') });
    const text = (await createRecord(h)).args.matn;
    const lines = text.split('\n');
    const at = (heading) => lines.indexOf(heading);
    assert.deepEqual(lines.slice(at('## Zaxira'), at('## Bajarilgan ishlar')), [
      '## Zaxira',
      '',
      `Papka: \`${path.join(root, 'song-02')}\``,
      '',
      "🔴 **ZAXIRA TO'LIQ EMAS** — bo'sh fayl(lar) bor. Sabab aniqlanmaguncha davom etilmasin.",
      '',
    ]);
    assert.equal(lines[at("## Tizim ma'lumoti (o'qildi)") + 4], '| Zavod kodi | `BYD-SONG_L 2024` |');
  });

  test('an empty folder field is refused; a missing folder shows the command\'s error', async (t) => {
    const h = await open(t);
    await h.click('.tab[data-tab="yozuv"]');
    await h.page.fill('#y-papka', '\u0085 \u00a0');
    h.clearCalls();
    assert.deepEqual(await linesAfter(h, () => h.click('#btn-yozuv')), ['xato: Avval yozuv papkasini tanlang.']);
    assert.deepEqual(h.callNames(), []);

    const missing = path.join(h.dir, 'yoq', '<papka>');
    await h.page.fill('#y-papka', missing);
    const lines = await linesAfter(h, () => h.click('#btn-yozuv'));
    const x = h.lastCall('matnni_saqla').xato;
    assert.equal(x, `Papka topilmadi: ${missing}`);
    assert.deepEqual(lines, [`xato: ${x}`]);
    assert.deepEqual(await h.page.$$eval('#yozuv-natija > *', (n) => n.map((e) => [e.className, e.textContent])), [
      ['ogoh qizil', x],
    ]);
    assert.equal(await h.page.isDisabled('#btn-yozuv-och'), true);
  });

  test('choosing the folder, and opening the folder the field names now', async (t) => {
    const h = await open(t);
    const first = folder(h, 'birinchi');
    const second = folder(h, 'ikkinchi');
    await h.click('.tab[data-tab="yozuv"]');
    await h.page.fill('#y-papka', '/boshlanish');
    h.answerDialogs(first, null);
    await h.click('#btn-y-papka');
    assert.equal(await h.page.inputValue('#y-papka'), first);
    await h.click('#btn-y-papka');
    assert.equal(await h.page.inputValue('#y-papka'), first, 'a cancelled dialog keeps the field');
    assert.deepEqual(
      h.calls().filter((c) => c.buyruq === 'papka_tanla').map((c) => c.args),
      [
        { sarlavha: 'Yozuvlar papkasini tanlang', boshlangich: '/boshlanish' },
        { sarlavha: 'Yozuvlar papkasini tanlang', boshlangich: first },
      ],
    );

    await h.click('#btn-yozuv');
    await h.page.fill('#y-papka', ` ${second} `);
    await h.click('#btn-yozuv-och');
    assert.deepEqual(h.lastCall('papkani_och').args, { yol: ` ${second} ` });
    assert.deepEqual(h.toolCalls('xdg-open'), [[second]]);
  });
});

describe('log file', () => {
  test('named by the UTC time, holding the log as it was; the save line comes after', async (t) => {
    const h = await open(t);
    const dir = folder(h, 'jurnallar');
    await fill(h, { 'y-papka': '/yozuvlar' });
    const before = await h.text('#jurnal');
    h.answerDialogs(dir);
    await h.click('#btn-jurnal-saqla');
    const call = h.lastCall('matnni_saqla');
    assert.deepEqual(h.lastCall('papka_tanla').args, { sarlavha: 'Jurnalni qayerga saqlaymiz?', boshlangich: '/yozuvlar' });
    assert.deepEqual(call.args, { papka: dir, fayl: 'jurnal-2026-08-05-14-05-09.txt', matn: before });
    assert.equal(fs.readFileSync(path.join(dir, 'jurnal-2026-08-05-14-05-09.txt'), 'utf8'), before);
    const log = await h.log();
    assert.deepEqual(log.at(-1), { tur: 'ok', matn: `Jurnal saqlandi: ${call.javob}`, vaqt: '04:05:09' });
    assert.equal(await h.page.inputValue('#y-papka'), '/yozuvlar', 'the chosen folder is not remembered');
  });

  test('a cancelled dialog saves nothing and logs nothing; an empty log gives an empty file', async (t) => {
    const h = await open(t);
    const dir = folder(h, 'jurnallar');
    h.answerDialogs(null);
    assert.deepEqual(await linesAfter(h, () => h.click('#btn-jurnal-saqla')), []);
    assert.equal(h.lastCall('matnni_saqla'), undefined);

    await h.click('#btn-jurnal-tozala');
    h.answerDialogs(dir);
    await h.click('#btn-jurnal-saqla');
    assert.equal(h.lastCall('matnni_saqla').args.matn, '');
    assert.equal(fs.readFileSync(h.lastCall('matnni_saqla').javob, 'utf8'), '');
  });
});
