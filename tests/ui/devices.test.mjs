// Tabs 1 and 2: tool paths, the device list and its selection, the screen
// actions, pairing and connecting.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { adbScenario, devicesOutput, linesSince, openPage, scrcpyScenario, useBrowser, waitFor } from './harness.mjs';

const browser = useBrowser();

const open = (t, opts) => openPage(t, browser(), opts);

function withDevices(lines, rules = []) {
  return { adb: adbScenario([...rules, { args: ['devices', '-l'], stdout: devicesOutput(lines) }]), scrcpy: scrcpyScenario() };
}

const rows = (h) =>
  h.page.$$eval('#qurilmalar-royxat .qurilma', (r) =>
    r.map((e) => ({
      serial: e.dataset.serial,
      text: e.querySelector('.serial').textContent,
      tavsif: e.querySelector('.tavsif').textContent,
      holat: e.querySelector('.holat-belgi').textContent,
      badge: e.querySelector('.holat-belgi').className,
      tanlangan: e.classList.contains('tanlangan'),
    })),
  );

const STARTUP_LINES = 3; // version, the safety line, the adb status

describe('device list', () => {
  const cases = [
    {
      name: 'one ready device is selected',
      lines: ['R58M123 device usb:1-1 product:gta4 model:SM_T505'],
      rows: [{ serial: 'R58M123', text: 'R58M123', tavsif: 'usb:1-1 product:gta4 model:SM_T505', holat: 'device', badge: 'holat-belgi holat-device', tanlangan: true }],
      log: ['ok: 1 ta qurilma topildi.', 'info: Tanlandi: R58M123'],
      selected: 'R58M123',
    },
    {
      name: 'one unauthorized device is shown yellow and not selected',
      lines: ['emulator-5554 unauthorized transport_id:3'],
      rows: [{ serial: 'emulator-5554', text: 'emulator-5554', tavsif: 'transport_id:3', holat: 'unauthorized', badge: 'holat-belgi holat-boshqa', tanlangan: false }],
      log: ['ok: 1 ta qurilma topildi.'],
      selected: "— yo'q —",
    },
    {
      name: 'two devices: nothing is selected and the choice is asked for',
      lines: ['AAA device', 'BBB offline'],
      rows: [
        { serial: 'AAA', text: 'AAA', tavsif: '—', holat: 'device', badge: 'holat-belgi holat-device', tanlangan: false },
        { serial: 'BBB', text: 'BBB', tavsif: '—', holat: 'offline', badge: 'holat-belgi holat-boshqa', tanlangan: false },
      ],
      log: ['ok: 2 ta qurilma topildi.', "xato: Bir nechta qurilma bor — kerakligini tanlang. Buyruq noto'g'ri mashinaga tushmasin."],
      selected: "— yo'q —",
    },
    {
      name: 'a line of one word has state "?"',
      lines: ['LONELY'],
      rows: [{ serial: 'LONELY', text: 'LONELY', tavsif: '—', holat: '?', badge: 'holat-belgi holat-boshqa', tanlangan: false }],
      log: ['ok: 1 ta qurilma topildi.'],
      selected: "— yo'q —",
    },
    {
      name: 'markup characters are shown literally',
      lines: [`S<i>1&amp;"'2 device product:<b>bold</b> model:A&B <script>x</script> q'"`],
      rows: [
        {
          serial: `S<i>1&amp;"'2`,
          text: `S<i>1&amp;"'2`,
          tavsif: `product:<b>bold</b> model:A&B <script>x</script> q'"`,
          holat: 'device',
          badge: 'holat-belgi holat-device',
          tanlangan: true,
        },
      ],
      log: ['ok: 1 ta qurilma topildi.', `info: Tanlandi: S<i>1&amp;"'2`],
      selected: `S<i>1&amp;"'2`,
    },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const h = await open(t, { tools: withDevices(c.lines) });
      await h.load();
      assert.deepEqual(await rows(h), c.rows);
      assert.deepEqual(await linesSince(h, STARTUP_LINES), c.log);
      assert.equal(await h.text('#tanlangan'), c.selected);
      assert.equal(await h.page.$$eval('#qurilmalar-royxat b, #qurilmalar-royxat i, #qurilmalar-royxat script', (e) => e.length), 0);
      assert.deepEqual(h.errors(), []);
    });
  }

  test('an empty list shows the yellow note and keeps the selection', async (t) => {
    const h = await open(t, { tools: withDevices(['AAA device']) });
    await h.load();
    h.scenario('adb', withDevices([]).adb);
    const before = (await h.log()).length;
    await h.click('#btn-yangila');
    const note = await h.page.$eval('#qurilmalar-royxat', (r) => [r.children.length, r.firstElementChild.className, r.textContent]);
    assert.deepEqual(note, [
      1,
      'ogoh sariq',
      "Qurilma topilmadi. USB kabelni tekshiring (ma'lumot o'tkazadigan kabel bo'lsin) yoki «Simsiz ulanish» bo'limidan ulaning.",
    ]);
    assert.deepEqual(await linesSince(h, before), ['info: Qurilma topilmadi.']);
    assert.equal(await h.text('#tanlangan'), 'AAA');
  });

  test('a failed listing shows a red note with the error, escaped', async (t) => {
    const h = await open(t, { tools: withDevices([], [{ args: ['devices', '-l'], stderr: 'error: <daemon> & "co"\n', exit: 1 }]) });
    await h.load();
    const xato = h.lastCall('qurilmalar').xato;
    assert.ok(xato.includes('<daemon> & "co"'), xato);
    const note = await h.page.$eval('#qurilmalar-royxat', (r) => [r.children.length, r.firstElementChild.className, r.textContent]);
    assert.deepEqual(note, [1, 'ogoh qizil', xato]);
    assert.deepEqual(await linesSince(h, STARTUP_LINES), [`xato: ${xato}`]);
  });

  test('a click selects any row; a refresh keeps it; a vanished device stays selected', async (t) => {
    const h = await open(t, {
      tools: withDevices(['AAA device', 'BBB unauthorized'], [{ prefix: ['-s'], stdout: '' }]),
    });
    await h.load();
    await h.click('#qurilmalar-royxat .qurilma:nth-child(2) .tavsif');
    assert.equal(await h.text('#tanlangan'), 'BBB');
    assert.deepEqual((await rows(h)).map((r) => r.tanlangan), [false, true]);
    assert.deepEqual((await h.logLines()).at(-1), 'info: Tanlandi: BBB');

    await h.click('#btn-yangila');
    assert.deepEqual((await rows(h)).map((r) => r.tanlangan), [false, true], 'the refresh marks the selected row');
    assert.equal((await h.logLines()).at(-1), "xato: Bir nechta qurilma bor — kerakligini tanlang. Buyruq noto'g'ri mashinaga tushmasin.");

    h.scenario('adb', withDevices(['CCC unauthorized'], [{ prefix: ['-s'], stdout: '' }]).adb);
    await h.click('#btn-yangila');
    assert.deepEqual((await rows(h)).map((r) => [r.serial, r.tanlangan]), [['CCC', false]]);
    assert.equal(await h.text('#tanlangan'), 'BBB');

    await h.click('.tab[data-tab="malumot"]');
    await h.click('#btn-malumot');
    assert.deepEqual(h.lastCall('malumot').args, { serial: 'BBB' });
    assert.deepEqual(h.toolCalls('adb').at(-1).slice(0, 2), ['-s', 'BBB']);
  });
});

describe('device rows at the keyboard', () => {
  const SERIALS = ['AAA', 'BBB', 'CCC'];
  const three = () => withDevices(SERIALS.map((s) => `${s} device`));
  // What has the focus: a row's serial or a button's id.
  const focused = (h) => h.page.evaluate(() => document.activeElement.dataset.serial ?? document.activeElement.id);

  test('Tab goes from "Yangilash" through each row in order to "Ekranni ko\'rish", Shift+Tab back', async (t) => {
    const h = await open(t, { tools: three() });
    await h.load();
    await h.page.focus('#btn-yangila');
    const forward = [];
    for (let i = 0; i <= SERIALS.length; i++) {
      await h.page.keyboard.press('Tab');
      forward.push(await focused(h));
    }
    assert.deepEqual(forward, [...SERIALS, 'btn-scrcpy-korish']);
    const back = [];
    for (let i = 0; i <= SERIALS.length; i++) {
      await h.page.keyboard.press('Shift+Tab');
      back.push(await focused(h));
    }
    assert.deepEqual(back, [...SERIALS].reverse().concat('btn-yangila'));
  });

  const keys = [
    { key: 'Enter', row: 2, selects: true },
    { key: 'Space', row: 3, selects: true },
    { key: 'a', row: 2, selects: false },
    { key: 'Shift', row: 1, selects: false },
  ];
  for (const c of keys) {
    test(`${c.key} on row ${c.row} ${c.selects ? 'selects it as a click does' : 'selects nothing'}`, async (t) => {
      const h = await open(t, { tools: three() });
      await h.load();
      const serial = SERIALS[c.row - 1];
      await h.page.focus('#btn-yangila');
      for (let i = 0; i < c.row; i++) await h.page.keyboard.press('Tab');
      assert.equal(await focused(h), serial);
      const before = await h.logLines();
      await h.page.keyboard.press(c.key);
      await h.idle();
      const marks = await h.page.$$eval('#qurilmalar-royxat .qurilma', (r) =>
        r.map((e) => [e.classList.contains('tanlangan'), e.getAttribute('aria-pressed')]),
      );
      if (c.selects) {
        assert.equal(await h.text('#tanlangan'), serial);
        assert.deepEqual(await linesSince(h, before.length), [`info: Tanlandi: ${serial}`]);
        assert.deepEqual(marks, SERIALS.map((s) => [s === serial, String(s === serial)]));
      } else {
        assert.equal(await h.text('#tanlangan'), "— yo'q —");
        assert.deepEqual(await h.logLines(), before);
        assert.deepEqual(marks, SERIALS.map(() => [false, 'false']));
      }
      assert.equal(await focused(h), serial, 'the row keeps the focus');
      assert.equal(await h.page.$eval('.asosiy-maydon', (m) => m.scrollTop), 0, 'Space does not scroll the panel');
      assert.deepEqual(h.errors(), []);
    });
  }

  for (const tema of ['light', 'dark']) {
    test(`a row at the keyboard shows the buttons' focus ring, ${tema}; a click shows none`, async (t) => {
      const h = await open(t, { tools: three(), storage: { 'kelvor-tema': tema } });
      await h.load();
      const ring = (sel) =>
        h.page.$eval(sel, (e) => {
          const s = getComputedStyle(e);
          return { style: s.outlineStyle, width: s.outlineWidth, color: s.outlineColor, offset: s.outlineOffset };
        });
      await h.page.focus('#btn-yangila');
      await h.page.keyboard.press('Shift+Tab');
      await h.page.keyboard.press('Tab');
      const button = await ring('#btn-yangila');
      assert.equal(button.style, 'solid');
      await h.page.keyboard.press('Tab');
      assert.deepEqual(await ring('.qurilma[data-serial="AAA"]'), button);
      await h.screenshot(`qurilmalar-fokus-${tema}`);
      await h.page.click('.qurilma[data-serial="BBB"] .serial');
      assert.equal(await focused(h), 'BBB');
      assert.equal((await ring('.qurilma[data-serial="BBB"]')).style, 'none');
    });
  }
});

describe('adb path card', () => {
  test('hidden and green when adb is found', async (t) => {
    const h = await open(t);
    await h.load();
    const a = h.lastCall('adb_holati').javob;
    assert.equal(a.topildi, true);
    assert.equal(await h.page.isHidden('#adb-sozlama'), true);
    assert.equal(await h.text('#adb-holat'), `adb ✓ (${a.manba})`);
    assert.equal(await h.page.getAttribute('#adb-holat', 'class'), 'adb-holat yaxshi');
    assert.equal(await h.page.getAttribute('#adb-holat', 'title'), `${a.yol}\n${a.versiya}`);
    assert.equal(await h.page.$eval('#adb-holat', (e) => getComputedStyle(e).color), 'rgb(26, 127, 55)');
  });

  test('a failed adb status shows the card pre-filled with the tried path', async (t) => {
    const h = await open(t, {
      tools: { scrcpy: scrcpyScenario() },
      extraTools: { 'sdk/platform-tools/adb': { rules: [{ args: ['version'], stderr: 'adb: broken install\n', exit: 1 }] } },
      env: (dir) => ({ KELVOR_ADB: `${dir}/sdk/platform-tools/adb` }),
    });
    await h.load();
    const a = h.lastCall('adb_holati').javob;
    assert.equal(a.topildi, false);
    assert.equal(a.yol, `${h.dir}/sdk/platform-tools/adb`);
    assert.equal(await h.page.isVisible('#adb-sozlama'), true);
    assert.equal(await h.page.inputValue('#adb-yol'), a.yol);
    assert.equal(await h.text('#adb-manba'), `Sinab ko'rilgan: ${a.yol} (manba: ${a.manba})`);
    assert.equal(await h.text('#adb-holat'), 'ADB TOPILMADI');
    assert.equal(await h.page.getAttribute('#adb-holat', 'class'), 'adb-holat yomon');
    assert.equal((await h.logLines())[2], `xato: ADB topilmadi. ${a.versiya}`);
    const card = await h.page.$eval('#adb-sozlama', (c) => [c.className, c.querySelector('h3').textContent, c.querySelector('.belgi').textContent, getComputedStyle(c.querySelector('.belgi')).textTransform]);
    assert.deepEqual(card, ['karta', "ADB yo'li bir marta belgilanadi", 'bir marta belgilanadi', 'uppercase']);
  });

  test('with no adb anywhere the bare name is not offered as a path', async (t) => {
    const h = await open(t, { tools: { scrcpy: scrcpyScenario() } });
    await h.load();
    const a = h.lastCall('adb_holati').javob;
    assert.deepEqual([a.topildi, a.yol, a.manba], [false, 'adb', 'PATH']);
    assert.equal(await h.page.isVisible('#adb-sozlama'), true);
    assert.equal(await h.page.inputValue('#adb-yol'), '');
    assert.equal(await h.text('#adb-manba'), "Sinab ko'rilgan: adb (manba: PATH)");
  });

  test('a status pre-fills only an empty field', async (t) => {
    const h = await open(t);
    await h.load();
    const cases = [
      ['', '/x/platform-tools/adb', '/x/platform-tools/adb'],
      ['', 'adb', ''],
      ['/typed/adb', '/x/platform-tools/adb', '/typed/adb'],
    ];
    for (const [typed, yol, want] of cases) {
      const got = await h.page.evaluate(
        ([typed, yol]) => {
          document.getElementById('adb-yol').value = typed;
          adbHolatiniKorsat({ topildi: false, yol, manba: 'm', versiya: 'v' });
          return document.getElementById('adb-yol').value;
        },
        [typed, yol],
      );
      assert.equal(got, want, `${typed} / ${yol}`);
    }
  });

  test('"Tanlash…" puts the chosen file into the field without trying it', async (t) => {
    const h = await open(t, { tools: { scrcpy: scrcpyScenario() } });
    await h.load();
    h.answerDialogs('/opt/android/platform-tools/adb', null);
    await h.click('#btn-adb-tanla');
    assert.deepEqual(h.lastCall('fayl_tanla').args, { sarlavha: 'adb.exe ni tanlang', filtr: 'adb', kengaytmalar: ['exe'] });
    assert.equal(await h.page.inputValue('#adb-yol'), '/opt/android/platform-tools/adb');
    await h.click('#btn-adb-tanla');
    assert.equal(await h.page.inputValue('#adb-yol'), '/opt/android/platform-tools/adb', 'a cancel changes nothing');
    assert.equal(h.calls().filter((c) => c.buyruq === 'adb_yolini_belgila').length, 0);
  });

  test('"Tekshirib saqlash" saves, shows the status and refreshes the list', async (t) => {
    const h = await open(t, {
      tools: { scrcpy: scrcpyScenario() },
      extraTools: { 'sdk/adb': adbScenario([{ args: ['devices', '-l'], stdout: devicesOutput(['Q1 device']) }]) },
    });
    await h.load();
    const tool = `${h.dir}/sdk/adb`;
    await h.page.fill('#adb-yol', `  ${tool} `);
    const before = (await h.log()).length;
    const list = h.hold('qurilmalar');
    await h.page.click('#btn-adb-saqla');
    await list.arrived;
    assert.equal(await h.page.isDisabled('#btn-adb-saqla'), true, 'disabled until the refresh ends');
    list.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-adb-saqla'), false);

    assert.deepEqual(h.lastCall('adb_yolini_belgila').args, { yol: `  ${tool} ` });
    const a = h.lastCall('adb_yolini_belgila').javob;
    assert.deepEqual(await linesSince(h, before), [
      `ok: ADB topildi [${a.manba}]: ${a.yol}`,
      "ok: ADB yo'li saqlandi — endi PATH ga bog'liq emas.",
      'ok: 1 ta qurilma topildi.',
      'info: Tanlandi: Q1',
    ]);
    assert.equal(await h.page.isHidden('#adb-sozlama'), true);
    assert.equal(await h.text('#adb-holat'), `adb ✓ (${a.manba})`);
    assert.deepEqual(h.callNames().slice(-2), ['adb_yolini_belgila', 'qurilmalar']);
    assert.deepEqual(h.toolCalls('sdk/adb'), [['version'], ['devices', '-l']]);
  });

  test('a refused path is shown in the card and logged; the card stays', async (t) => {
    const h = await open(t, { tools: { scrcpy: scrcpyScenario() } });
    await h.load();
    await h.page.fill('#adb-yol', '/yoq/adb');
    const before = (await h.log()).length;
    await h.click('#btn-adb-saqla');
    const xato = h.lastCall('adb_yolini_belgila').xato;
    assert.equal(xato, "Bunday fayl yo'q: /yoq/adb");
    assert.equal(await h.text('#adb-manba'), xato);
    assert.deepEqual(await linesSince(h, before), [`xato: ADB yo'li saqlanmadi: ${xato}`]);
    assert.equal(await h.page.isVisible('#adb-sozlama'), true);
    assert.equal(await h.page.inputValue('#adb-yol'), '/yoq/adb');
    assert.equal(await h.page.isDisabled('#btn-adb-saqla'), false);
    assert.equal(h.callNames().at(-1), 'adb_yolini_belgila', 'no refresh after a refusal');
  });
});

describe('scrcpy', () => {
  test('found: the label names its source, the path part is hidden', async (t) => {
    const h = await open(t);
    await h.load();
    const s = h.lastCall('scrcpy_holati').javob;
    assert.equal(s.topildi, true);
    assert.equal(await h.text('#scrcpy-holat'), `scrcpy ✓ (${s.manba})`);
    assert.equal(await h.page.getAttribute('#scrcpy-holat', 'title'), `${s.yol}\n${s.versiya}`);
    assert.equal(await h.page.isHidden('#scrcpy-sozlama'), true);
  });

  test('not found: the path part is shown, pre-filled unless the bare name, and nothing is logged', async (t) => {
    for (const broken of [false, true]) {
      const h = await open(t, {
        tools: withDevices([]),
        extraTools: broken ? { 'opt/scrcpy/scrcpy': { default: { exit: 1 } } } : {},
        env: (dir) => (broken ? { KELVOR_SCRCPY: `${dir}/opt/scrcpy/scrcpy` } : {}),
      });
      if (!broken) fs.rmSync(path.join(h.bin, 'scrcpy'));
      await h.load();
      const s = h.lastCall('scrcpy_holati').javob;
      assert.equal(s.topildi, false);
      assert.equal(await h.text('#scrcpy-holat'), 'scrcpy topilmadi');
      assert.equal(await h.page.isVisible('#scrcpy-sozlama'), true);
      assert.equal(await h.page.inputValue('#scrcpy-yol'), broken ? `${h.dir}/opt/scrcpy/scrcpy` : '');
      assert.deepEqual((await h.logLines()).slice(3), ['info: Qurilma topilmadi.'], 'the scrcpy status writes no line');
    }
  });

  test('"Tanlash…" and "Tekshirib saqlash"', async (t) => {
    const h = await open(t, {
      tools: { adb: adbScenario([{ args: ['devices', '-l'], stdout: devicesOutput([]) }]) },
      extraTools: { 'opt/scrcpy': scrcpyScenario() },
    });
    await h.load();
    assert.equal(await h.page.isVisible('#scrcpy-sozlama'), true);

    await h.page.fill('#scrcpy-yol', '/yoq/scrcpy');
    let before = (await h.log()).length;
    await h.click('#btn-scrcpy-saqla');
    assert.deepEqual(await linesSince(h, before), [`xato: scrcpy saqlanmadi: ${h.lastCall('scrcpy_yolini_belgila').xato}`]);
    assert.equal(await h.page.isVisible('#scrcpy-sozlama'), true);

    h.answerDialogs(`${h.dir}/opt/scrcpy`);
    await h.click('#btn-scrcpy-tanla');
    assert.deepEqual(h.lastCall('fayl_tanla').args, { sarlavha: 'scrcpy.exe ni tanlang', filtr: 'scrcpy', kengaytmalar: ['exe'] });
    assert.equal(await h.page.inputValue('#scrcpy-yol'), `${h.dir}/opt/scrcpy`);

    before = (await h.log()).length;
    const save = h.hold('scrcpy_yolini_belgila');
    await h.page.click('#btn-scrcpy-saqla');
    await save.arrived;
    assert.equal(await h.page.isDisabled('#btn-scrcpy-saqla'), true);
    save.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-scrcpy-saqla'), false);
    const s = h.lastCall('scrcpy_yolini_belgila').javob;
    assert.deepEqual(h.lastCall('scrcpy_yolini_belgila').args, { yol: `${h.dir}/opt/scrcpy` });
    assert.deepEqual(await linesSince(h, before), [`ok: scrcpy yo'li saqlandi: ${s.versiya}`]);
    assert.equal(await h.text('#scrcpy-holat'), `scrcpy ✓ (${s.manba})`);
    assert.equal(await h.page.isHidden('#scrcpy-sozlama'), true);
    assert.equal(h.callNames().at(-1), 'scrcpy_yolini_belgila', 'the device list is not refreshed');
  });

  test('mirroring sends the selected serial and the view-only flag', async (t) => {
    const h = await open(t, { tools: withDevices(['R58M123 device']) });
    await h.load();
    for (const [button, flag, args] of [
      ['#btn-scrcpy-korish', true, ['-s', 'R58M123', '--no-control']],
      ['#btn-scrcpy-boshqar', false, ['-s', 'R58M123']],
    ]) {
      await h.click(button);
      const c = h.lastCall('scrcpy_ishga_tushir');
      assert.deepEqual(c.args, { serial: 'R58M123', faqatKorish: flag });
      assert.equal((await h.logLines()).at(-1), `ok: ${c.javob}`);
      await waitFor(() => h.toolCalls('scrcpy').some((a) => JSON.stringify(a) === JSON.stringify(args)));
      assert.deepEqual(h.toolCalls('scrcpy').at(-1), args);
    }
  });

  test('a failed start is logged and the scrcpy status is asked again', async (t) => {
    const h = await open(t, { tools: withDevices(['R58M123 device']) });
    await h.load();
    fs.rmSync(path.join(h.bin, 'scrcpy'));
    h.clearCalls();
    const before = (await h.log()).length;
    await h.click('#btn-scrcpy-korish');
    assert.deepEqual(h.callNames(), ['scrcpy_ishga_tushir', 'scrcpy_holati']);
    assert.deepEqual(await linesSince(h, before), [`xato: ${h.lastCall('scrcpy_ishga_tushir').xato}`]);
    assert.equal(await h.page.isVisible('#scrcpy-sozlama'), true);
    assert.equal(await h.text('#scrcpy-holat'), 'scrcpy topilmadi');
  });
});

describe('screenshot', () => {
  const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  const shotRule = (serial) => ({ args: ['-s', serial, 'exec-out', 'screencap', '-p'], stdout_b64: PNG });

  test('goes into the backup root when it is set', async (t) => {
    const h = await open(t, { tools: withDevices(['R1 device'], [shotRule('R1')]) });
    await h.load();
    const folder = path.join(h.dir, 'ildiz');
    fs.mkdirSync(folder);
    await h.click('.tab[data-tab="zaxira"]');
    await h.page.fill('#zax-ildiz', folder);
    await h.click('.tab[data-tab="qurilmalar"]');
    await h.click('#btn-surat');
    const c = h.lastCall('ekran_surati');
    assert.deepEqual(c.args, { serial: 'R1', papka: folder });
    assert.equal((await h.logLines()).at(-1), `ok: Ekran surati saqlandi: ${c.javob}`);
    assert.ok(fs.existsSync(c.javob));
    assert.equal(h.calls().filter((x) => x.buyruq === 'papka_tanla').length, 0);
  });

  test('with an empty root it asks for a folder, uses it once and keeps the root empty', async (t) => {
    const h = await open(t, { tools: withDevices(['R1 device'], [shotRule('R1')]) });
    await h.load();
    const folder = path.join(h.dir, 'suratlar');
    fs.mkdirSync(folder);
    h.answerDialogs(folder);
    await h.click('#btn-surat');
    assert.deepEqual(h.lastCall('papka_tanla').args, { sarlavha: 'Suratni qayerga saqlaymiz?', boshlangich: '' });
    assert.deepEqual(h.lastCall('ekran_surati').args, { serial: 'R1', papka: folder });
    assert.equal(await h.page.inputValue('#zax-ildiz'), '');
  });

  test('a cancelled folder dialog ends the action without a log line', async (t) => {
    const h = await open(t, { tools: withDevices(['R1 device'], [shotRule('R1')]) });
    await h.load();
    const before = (await h.log()).length;
    h.answerDialogs(null);
    await h.click('#btn-surat');
    assert.deepEqual(await linesSince(h, before), []);
    assert.equal(h.callNames().at(-1), 'papka_tanla');
  });

  test('a failure is logged with its prefix', async (t) => {
    const h = await open(t, {
      tools: withDevices(['R1 device'], [{ args: ['-s', 'R1', 'exec-out', 'screencap', '-p'], stderr: 'error: device offline\n', exit: 1 }]),
    });
    await h.load();
    await h.page.evaluate((d) => (document.getElementById('zax-ildiz').value = d), h.dir);
    await h.click('#btn-surat');
    assert.equal(h.lastCall('ekran_surati').xato, 'error: device offline');
    assert.equal((await h.logLines()).at(-1), 'xato: Surat xatosi: error: device offline');
  });

  test("the screen tool's message in place of an image is a failure and leaves no file", async (t) => {
    // exec-out ends with status 0 and brings screencap's message in the image's stream.
    const h = await open(t, {
      tools: withDevices(['R1 device'], [{ args: ['-s', 'R1', 'exec-out', 'screencap', '-p'], stdout: 'Unable to get handle for display 0\n' }]),
    });
    await h.load();
    const folder = path.join(h.dir, 'suratlar');
    fs.mkdirSync(folder);
    await h.page.evaluate((d) => (document.getElementById('zax-ildiz').value = d), folder);
    await h.click('#btn-surat');
    assert.equal(h.lastCall('ekran_surati').xato, 'Unable to get handle for display 0');
    assert.equal((await h.logLines()).at(-1), 'xato: Surat xatosi: Unable to get handle for display 0');
    assert.deepEqual(fs.readdirSync(folder), []);
  });
});

describe('wireless', () => {
  test('pairing sends both fields as they are and clears nothing', async (t) => {
    const h = await open(t, {
      tools: withDevices([], [{ args: ['pair', '10.0.0.5:37001', '482913'], stdout: 'Successfully paired to 10.0.0.5:37001 [guid=adb-X]\n' }]),
    });
    await h.load();
    await h.click('.tab[data-tab="simsiz"]');
    await h.page.fill('#juft-manzil', ' 10.0.0.5:37001 ');
    await h.page.locator('#juft-kod').pressSequentially('4829131');
    assert.equal(await h.page.inputValue('#juft-kod'), '482913', 'the code takes at most 6 characters');
    const before = (await h.log()).length;
    const pair = h.hold('juftlash');
    await h.page.click('#btn-juftlash');
    await pair.arrived;
    assert.equal(await h.page.isDisabled('#btn-juftlash'), true);
    pair.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-juftlash'), false);
    const c = h.lastCall('juftlash');
    assert.deepEqual(c.args, { manzil: ' 10.0.0.5:37001 ', kod: '482913' });
    assert.deepEqual(await linesSince(h, before), [`ok: Juftlash: ${c.javob}`]);
    assert.equal(c.javob, 'Successfully paired to 10.0.0.5:37001 [guid=adb-X]');
    assert.equal(await h.page.inputValue('#juft-manzil'), ' 10.0.0.5:37001 ');
    assert.equal(h.callNames().at(-1), 'juftlash', 'no refresh after pairing');

    await h.page.fill('#juft-kod', '');
    await h.click('#btn-juftlash');
    assert.equal((await h.logLines()).at(-1), `xato: Juftlash xatosi: ${h.lastCall('juftlash').xato}`);
    assert.equal(h.lastCall('juftlash').xato, 'Juftlash manzili va 6 xonali kod kerak.');
  });

  test('connecting logs the answer, refreshes and lets the refresh select', async (t) => {
    const h = await open(t, { tools: withDevices([]) });
    await h.load();
    h.scenario(
      'adb',
      withDevices(['10.0.0.5:41235 device product:car'], [{ args: ['connect', '10.0.0.5:41235'], stdout: 'connected to 10.0.0.5:41235\n' }]).adb,
    );
    await h.click('.tab[data-tab="simsiz"]');
    await h.page.fill('#ulan-manzil', '10.0.0.5:41235');
    const before = (await h.log()).length;
    const list = h.hold('qurilmalar');
    await h.page.click('#btn-ulanish');
    await list.arrived;
    assert.equal(await h.page.isDisabled('#btn-ulanish'), true, 'disabled until the refresh ends');
    list.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-ulanish'), false);
    assert.deepEqual(h.lastCall('ulanish').args, { manzil: '10.0.0.5:41235' });
    assert.deepEqual(await linesSince(h, before), [
      'ok: Ulanish: connected to 10.0.0.5:41235',
      'ok: 1 ta qurilma topildi.',
      'info: Tanlandi: 10.0.0.5:41235',
    ]);
  });

  test('a failed connect is logged with its prefix and refreshes nothing', async (t) => {
    const h = await open(t, {
      tools: withDevices([], [{ args: ['connect', '10.0.0.5:37001'], stdout: 'failed to connect to 10.0.0.5:37001\n' }]),
    });
    await h.load();
    await h.click('.tab[data-tab="simsiz"]');
    await h.page.fill('#ulan-manzil', '10.0.0.5:37001');
    const before = (await h.log()).length;
    await h.click('#btn-ulanish');
    const xato = h.lastCall('ulanish').xato;
    assert.ok(xato.startsWith('failed to connect to 10.0.0.5:37001\n\n'), xato);
    assert.deepEqual(await linesSince(h, before), [`xato: Ulanish xatosi: ${xato}`]);
    assert.equal(h.callNames().at(-1), 'ulanish');
    assert.equal(await h.page.isDisabled('#btn-ulanish'), false);
  });

  // adb ends each of these with status 0: only its words tell.
  const failures = [
    {
      name: 'a connect answered "bad port number"',
      fields: { '#ulan-manzil': '127.0.0.1:abc' },
      button: '#btn-ulanish',
      command: 'ulanish',
      rule: { args: ['connect', '127.0.0.1:abc'], stdout: "bad port number 'abc' in '127.0.0.1:abc'\n" },
      line: "xato: Ulanish xatosi: bad port number 'abc' in '127.0.0.1:abc'",
    },
    {
      name: 'a pairing answered "Failed: …"',
      fields: { '#juft-manzil': '10.0.0.5:37001', '#juft-kod': '000000' },
      button: '#btn-juftlash',
      command: 'juftlash',
      rule: { args: ['pair', '10.0.0.5:37001', '000000'], stdout: 'Failed: Wrong password or connection was dropped.\n' },
      line: 'xato: Juftlash xatosi: Failed: Wrong password or connection was dropped.',
    },
  ];
  for (const c of failures) {
    test(`${c.name} with status 0 is logged as an error and refreshes nothing`, async (t) => {
      const h = await open(t, { tools: withDevices([], [c.rule]) });
      await h.load();
      await h.click('.tab[data-tab="simsiz"]');
      for (const [field, value] of Object.entries(c.fields)) await h.page.fill(field, value);
      const before = (await h.log()).length;
      await h.click(c.button);
      assert.deepEqual(await linesSince(h, before), [c.line]);
      assert.equal(h.callNames().at(-1), c.command);
      assert.equal(await h.page.isDisabled(c.button), false);
    });
  }
});
