// Tab 8: emulator images.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { adbScenario, devicesOutput, linesAfter, openPage, scrcpyScenario, useBrowser, waitFor } from './harness.mjs';

const browser = useBrowser();

const EMULATOR_VERSION = 'Android emulator version 35.1.4.0 (build_id 12236863) (CL:N/A)\n';
function emulatorScenario(avds) {
  return {
    rules: [
      { args: ['-version'], stdout: EMULATOR_VERSION },
      { args: ['-list-avds'], stdout: avds },
    ],
  };
}

// A loaded page; starting an image needs no selected device, so adb lists none.
async function open(t, opts = {}) {
  const h = await openPage(t, browser(), {
    ...opts,
    tools: { adb: adbScenario([{ args: ['devices', '-l'], stdout: devicesOutput([]) }]), scrcpy: scrcpyScenario(), ...opts.tools },
  });
  await h.load();
  return h;
}

describe('emulator images', () => {
  const rowsOf = (h) =>
    h.page.$$eval('#avd-royxat .qurilma', (rows) =>
      rows.map((r) => [
        r.querySelector('.serial').textContent,
        r.querySelector('.tavsif').textContent,
        [...r.querySelectorAll('button.kichik')].map((b) => `${b.textContent}|${b.title}`),
      ]),
    );
  const button = (h, avd, n) =>
    h.page.locator('#avd-royxat .qurilma', { has: h.page.locator('.serial', { hasText: avd }) }).locator('button').nth(n);

  test('nothing is checked at start-up; an empty list shows the yellow note and no log line', async (t) => {
    const h = await open(t, { tools: { emulator: emulatorScenario('') } });
    assert.ok(!h.callNames().some((n) => n.startsWith('emulator') || n === 'avd_royxati'));
    await h.click('.tab[data-tab="emulyator"]');
    const lines = await linesAfter(h, () => h.click('#btn-avd-yangila'));
    assert.deepEqual(lines, []);
    assert.deepEqual(h.callNames().slice(-2), ['emulator_holati', 'avd_royxati']);
    const holat = h.lastCall('emulator_holati').javob;
    assert.equal(await h.text('#emulator-holat'), `emulyator ✓ (${holat.manba})`);
    assert.equal(await h.page.getAttribute('#emulator-holat', 'title'), `${holat.yol}\n${holat.versiya}`);
    assert.equal(await h.page.isHidden('#emulator-sozlama'), true);
    assert.deepEqual(await h.page.$$eval('#avd-royxat > *', (n) => n.map((e) => [e.className, e.textContent])), [
      ['ogoh sariq', 'AVD topilmadi. Android Studio → Device Manager orqali yangi virtual qurilma yarating.'],
    ]);
  });

  test('a plain start asks nothing; a wiped start only after Yes', async (t) => {
    const h = await open(t, { tools: { emulator: emulatorScenario('Pixel_7_API_34\r\nBYD<DiLink>\r\n') } });
    await h.click('.tab[data-tab="emulyator"]');
    const lines = await linesAfter(h, () => h.click('#btn-avd-yangila'));
    assert.deepEqual(lines, ['ok: 2 ta AVD topildi.']);
    const buttons = ['ishga tushirish|', 'tozalab ishga tushirish|-wipe-data: zavod holatiga qaytaradi'];
    assert.deepEqual(await rowsOf(h), [
      ['Pixel_7_API_34', 'virtual qurilma', buttons],
      ['BYD<DiLink>', 'virtual qurilma', buttons],
    ]);

    h.clearCalls();
    await button(h, 'Pixel_7_API_34', 0).click();
    await h.idle();
    const plain = h.lastCall('emulator_ishga_tushir');
    assert.deepEqual(h.callNames(), ['emulator_ishga_tushir']);
    assert.deepEqual(plain.args, { avd: 'Pixel_7_API_34', tozalash: false });
    assert.equal((await h.logLines()).at(-1), `ok: ${plain.javob}`);

    const question = {
      tur: 'tasdiqla',
      sarlavha: 'Emulyatorni tozalash',
      matn: [
        '«BYD<DiLink>» ZAVOD HOLATIGA qaytarilsinmi?',
        '',
        "Ichidagi hamma narsa — o'rnatilgan ilovalar, sozlamalar, ma'lumot — o'chadi.",
        '',
        'Bu emulyator, shuning uchun xavfsiz: mashq uchun aynan shu kerak.',
      ].join('\n'),
    };
    h.clearCalls();
    h.answerDialogs(false);
    assert.deepEqual(await linesAfter(h, async () => {
      await button(h, 'BYD<DiLink>', 1).click();
      await h.idle();
    }), []);
    assert.deepEqual(h.callNames(), ['tasdiqla']);
    assert.deepEqual(h.dialogLog(), [question]);

    h.answerDialogs(true);
    await button(h, 'BYD<DiLink>', 1).click();
    await h.idle();
    const wiped = h.lastCall('emulator_ishga_tushir');
    assert.deepEqual(wiped.args, { avd: 'BYD<DiLink>', tozalash: true });
    assert.match(wiped.javob, /^«BYD<DiLink>» ishga tushmoqda \(ZAVOD HOLATIGA tozalab\)\./);
    assert.equal((await h.logLines()).at(-1), `ok: ${wiped.javob}`);
    assert.deepEqual(h.dialogLog(), [question, question]);

    const started = await waitFor(() => {
      const runs = h.toolCalls('emulator').filter((a) => a[0] === '-avd');
      return runs.length === 2 ? runs : null;
    });
    assert.deepEqual(started, [
      ['-avd', 'Pixel_7_API_34'],
      ['-avd', 'BYD<DiLink>', '-wipe-data'],
    ]);
  });

  test('a failed start logs the error and checks the emulator again', async (t) => {
    const h = await open(t, { tools: { emulator: emulatorScenario('Pixel_7_API_34\n') } });
    await h.click('.tab[data-tab="emulyator"]');
    await h.click('#btn-avd-yangila');
    fs.unlinkSync(path.join(h.bin, 'emulator'));
    h.clearCalls();
    const lines = await linesAfter(h, async () => {
      await button(h, 'Pixel_7_API_34', 0).click();
      await h.idle();
    });
    const x = h.lastCall('emulator_ishga_tushir').xato;
    assert.match(x, /^Emulyator ishga tushmadi \(emulator\): /);
    assert.deepEqual(lines, [`xato: ${x}`]);
    assert.deepEqual(h.callNames(), ['emulator_ishga_tushir', 'emulator_holati']);
    assert.equal(await h.text('#emulator-holat'), 'emulyator topilmadi');
    assert.equal(await h.page.isHidden('#emulator-sozlama'), false);
    assert.equal(await h.page.inputValue('#emulator-yol'), '', 'the bare name is not offered as a path');
  });

  test('an emulator that is not found: its path part; a saved path reloads the list', async (t) => {
    const h = await open(t, { tools: {}, extraTools: { 'sdk/emulator/emulator': emulatorScenario('Pixel_7_API_34\n') } });
    const sdk = path.join(h.dir, 'sdk', 'emulator', 'emulator');
    await h.click('.tab[data-tab="emulyator"]');
    await h.click('#btn-avd-yangila');
    assert.equal(await h.text('#emulator-holat'), 'emulyator topilmadi');
    assert.equal(await h.page.isHidden('#emulator-sozlama'), false);

    h.answerDialogs(sdk);
    await h.click('#btn-emulator-tanla');
    assert.deepEqual(h.lastCall('fayl_tanla').args, { sarlavha: 'emulator.exe ni tanlang', filtr: 'emulator', kengaytmalar: ['exe'] });
    assert.equal(await h.page.inputValue('#emulator-yol'), sdk);

    h.clearCalls();
    const held = h.hold('avd_royxati');
    const before = (await h.log()).length;
    await h.page.click('#btn-emulator-saqla');
    await held.arrived;
    assert.equal(await h.page.isDisabled('#btn-emulator-saqla'), true, 'disabled until the list is drawn');
    held.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-emulator-saqla'), false);
    assert.deepEqual(h.callNames(), ['emulator_yolini_belgila', 'emulator_holati', 'avd_royxati']);
    assert.deepEqual(h.calls()[0].args, { yol: sdk });
    const saved = h.calls()[0].javob;
    assert.deepEqual((await h.logLines()).slice(before), [
      `ok: Emulyator yo'li saqlandi: ${saved.versiya}`,
      'ok: 1 ta AVD topildi.',
    ]);
    assert.equal(await h.page.isHidden('#emulator-sozlama'), true);
    assert.equal(await h.text('#emulator-holat'), `emulyator ✓ (${h.lastCall('emulator_holati').javob.manba})`);
  });

  test('a path that does not answer is not saved', async (t) => {
    const h = await open(t, { tools: {} });
    await h.click('.tab[data-tab="emulyator"]');
    await h.click('#btn-avd-yangila');
    await h.page.fill('#emulator-yol', path.join(h.dir, 'yoq', 'emulator'));
    const lines = await linesAfter(h, () => h.click('#btn-emulator-saqla'));
    assert.deepEqual(lines, [`xato: Emulyator saqlanmadi: ${h.lastCall('emulator_yolini_belgila').xato}`]);
    assert.equal(await h.page.isHidden('#emulator-sozlama'), false);
    assert.equal(await h.page.isDisabled('#btn-emulator-saqla'), false);
  });
});

