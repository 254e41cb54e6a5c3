// Two head units connected at once: what the page read or made for one
// belongs to that one, is never acted on for the other and never written
// into the other's record.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';

import { adbScenario, devicesOutput, linesAfter, openPage, scrcpyScenario, useBrowser } from './harness.mjs';

const browser = useBrowser();

const A = 'AAA111';
const B = 'BBB222';

// Each unit answers the information read, the backup's captures and its
// own system list, with words that tell the two apart.
function unit(serial, model, paket) {
  const on = (...args) => ['-s', serial, ...args];
  return [
    { args: on('shell', 'getprop', 'ro.product.model'), stdout: `${model}\n` },
    { args: on('shell', 'getprop', 'ro.build.version.release'), stdout: serial === A ? '6.0.1\n' : '11\n' },
    { args: on('shell', 'pm', 'list', 'packages', '-f', '-s'), stdout: `package:/system/app/X/X.apk=${paket}\n` },
    { prefix: on('shell', 'pm', 'list', 'packages'), stdout: `package:${paket}\n` },
    { prefix: on('shell', 'pm', 'uninstall'), stdout: 'Success\n' },
    { prefix: on(), stdout: `${model} data\n` },
  ];
}

const TWO = {
  adb: adbScenario([
    { args: ['devices', '-l'], stdout: devicesOutput([`${A} device model:Song`, `${B} device model:Han`]) },
    ...unit(A, 'Song A', 'com.a.radio'),
    ...unit(B, 'Han B', 'com.b.navi'),
  ]),
  scrcpy: scrcpyScenario(),
};

async function open(t) {
  const h = await openPage(t, browser(), { tools: TWO });
  await h.load();
  return h;
}

// Chooses a unit on tab 1; `busy` while a held call keeps the page from going idle.
async function choose(h, serial, { busy = false } = {}) {
  const click = (selector) => (busy ? h.page.click(selector) : h.click(selector));
  await click('.tab[data-tab="qurilmalar"]');
  await click(`#qurilmalar-royxat .qurilma[data-serial="${serial}"]`);
}

// Information, a backup and the system list, all read from one unit.
async function workOn(h, serial) {
  await choose(h, serial);
  await h.click('.tab[data-tab="malumot"]');
  await h.click('#btn-malumot');
  await h.click('.tab[data-tab="zaxira"]');
  const root = path.join(h.dir, 'zaxiralar');
  fs.mkdirSync(root, { recursive: true });
  await h.page.fill('#zax-ildiz', root);
  await h.click('#btn-zaxira');
  await h.click('.tab[data-tab="paketlar"]');
  await h.page.selectOption('#paket-tur', 'tizim');
  await h.click('#btn-paketlar');
}

// Unit A chosen, its system list to be loaded.
async function systemListOfA(h) {
  await choose(h, A);
  await h.click('.tab[data-tab="paketlar"]');
  await h.page.selectOption('#paket-tur', 'tizim');
}

// Holds the next call of \`buyruq\` that \`press\` leads to, chooses unit B
// meanwhile, then lets the call go; gives the log lines that its end adds.
async function chooseBWhileHeld(h, buyruq, press) {
  const held = h.hold(buyruq);
  await press();
  await held.arrived;
  await choose(h, B, { busy: true });
  return linesAfter(h, async () => {
    held.release();
    await h.idle();
  });
}

// What the page holds for the chosen unit, on screen and in what it keeps.
const held = (h) =>
  h.page.evaluate(() => ({
    tanlangan: el('tanlangan').textContent,
    paketlar: [...document.querySelectorAll('#paketlar-royxat .qurilma .serial')].map((e) => e.textContent),
    soni: el('paket-soni').textContent,
    malumot: el('malumot-natija').textContent,
    zaxira: el('zaxira-natija').textContent,
    ochiladi: !el('btn-zax-och').disabled,
    apkNatija: el('apk-natija').textContent,
    saqlangan: ['malumot', 'zaxira'].filter((k) => sessionStorage.getItem('kelvor:' + k) !== null),
  }));

// The record's blocks that come from the unit (information and backup).
const unitPart = (record) => record.slice(record.indexOf("## Tizim ma'lumoti"), record.indexOf('## Bajarilgan ishlar'));

describe('two head units', () => {
  test("choosing the other unit clears the first one's results; its record holds nothing of the first", async (t) => {
    const h = await open(t);
    await workOn(h, A);
    await h.click('.tab[data-tab="yozuv"]');
    await h.page.fill('#y-mijoz', 'Aziz');
    await h.fire('fayllar-tashlandi', { yollar: ['/srv/apk/navi.apk'] });
    const before = await held(h);
    assert.equal(before.soni, '1 / 1');
    assert.deepEqual(before.paketlar, ['com.a.radio']);
    assert.match(before.malumot, /Song A/);
    assert.equal(before.ochiladi, true);
    assert.match(unitPart(await h.page.evaluate(() => yozuvMatni())), /Song A/);

    const lines = await linesAfter(h, () => choose(h, B));
    assert.deepEqual(lines, [
      `info: Tanlandi: ${B}`,
      `info: «${A}» qurilmasidan o'qilgan ma'lumot, zaxira natijasi, APK natijalari va paketlar ro'yxati tozalandi — ular «${B}» ga tegishli emas.`,
    ]);
    assert.deepEqual(await held(h), {
      tanlangan: B,
      paketlar: [],
      soni: '',
      malumot: '',
      zaxira: '',
      ochiladi: false,
      apkNatija: '',
      saqlangan: [],
    });
    const record = await h.page.evaluate(() => yozuvMatni());
    const part = unitPart(record);
    assert.doesNotMatch(part, /Song A|6\.0\.1|zaxiralar/);
    assert.match(part, /Ma'lumot o'qilmagan/);
    assert.match(part, /ZAXIRA OLINMAGAN/);
    // The technician's own choices stay.
    assert.match(record, /\| Ism \| Aziz \|/);
    assert.deepEqual(await h.page.evaluate(() => [apkYollari, el('apk-yol').value]), [['/srv/apk/navi.apk'], '/srv/apk/navi.apk']);
    // A name the page suggested from the first unit's model is gone with it.
    assert.equal(await h.page.inputValue('#zax-nom'), '');

    // B's own list acts on B alone.
    await h.click('.tab[data-tab="paketlar"]');
    await h.click('#btn-paketlar');
    h.answerDialogs(true);
    await h.page.click('#paketlar-royxat .qurilma button');
    await h.idle();
    const removals = h.toolCalls('adb').filter((a) => a.includes('uninstall'));
    assert.deepEqual(removals, [['-s', B, 'shell', 'pm', 'uninstall', '--user', '0', "'com.b.navi'"]]);
    assert.deepEqual(h.errors(), []);
  });

  test("an empty list of the first unit leaves no counter on the other's tab", async (t) => {
    const h = await open(t);
    await systemListOfA(h);
    h.override('paketlar', () => ({ javob: [] }));
    await h.click('#btn-paketlar');
    assert.equal(await h.text('#paket-soni'), '0 / 0');
    await choose(h, B);
    assert.equal(await h.text('#paket-soni'), '');
  });

  test('choosing the same unit again keeps everything', async (t) => {
    const h = await open(t);
    await workOn(h, A);
    const before = await held(h);
    const lines = await linesAfter(h, () => choose(h, A));
    assert.deepEqual(lines, [`info: Tanlandi: ${A}`]);
    assert.deepEqual(await held(h), before);
  });

  test('an answer that comes after the other unit was chosen is told under its serial, not shown', async (t) => {
    const h = await open(t);
    await systemListOfA(h);
    const lines = await chooseBWhileHeld(h, 'paketlar', () => h.page.click('#btn-paketlar'));
    assert.deepEqual(lines, [`ok: «${A}» uchun javob (bu qurilma endi tanlanmagan, sahifaga qo'yilmadi): 1 ta paket yuklandi.`]);
    assert.deepEqual((await held(h)).paketlar, []);
    assert.equal(await h.page.isDisabled('#btn-paketlar'), false);
  });

  test("a question about the first unit's package answered after the other unit was chosen acts on neither", async (t) => {
    const h = await open(t);
    await systemListOfA(h);
    await h.click('#btn-paketlar');
    h.answerDialogs(true);
    // The question does not disable the window: the technician can choose another unit meanwhile.
    const lines = await chooseBWhileHeld(h, 'tasdiqla', () => h.page.click('#paketlar-royxat .qurilma button'));
    assert.deepEqual(lines, [`xato: «com.a.radio» «${A}» ro'yxatidan, hozir esa «${B}» tanlangan — amal bajarilmadi.`]);
    assert.deepEqual(h.toolCalls('adb').filter((a) => a.includes('uninstall')), []);
  });
});
