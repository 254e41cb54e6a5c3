// Tab 5: choosing, dropping and installing APKs.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { linesAfter, oneDevice, openTab, Session, useBrowser } from './harness.mjs';

const browser = useBrowser();

const S = 'R58M123';
const on = (...args) => ['-s', S, ...args];

const device = (rules = []) => oneDevice(S, rules);
const open = (t, tab, rules = []) => openTab(t, browser(), tab, device(rules));

const activeTab = (h) => h.page.$eval('.tab.faol', (e) => e.dataset.tab);
const activePanels = (h) => h.page.$$eval('.panel.faol', (p) => p.map((e) => e.id));

describe('APK: dropped files', () => {
  // One page for every case: each case first chooses three files again.
  let h;
  before(async () => {
    h = await Session.open(browser(), { tools: device() });
    await h.load();
  });
  after(() => h.close());

  const cases = [
    {
      name: 'a folder and an upper-case .APK: the file is taken',
      yollar: ['/home/usta/apklar', '/home/usta/apklar/Yandex.Navi.APK'],
      takes: '/home/usta/apklar/Yandex.Navi.APK',
    },
    { name: 'two APKs: only the first', yollar: ['/d/birinchi.apk', '/d/ikkinchi.apk'], takes: '/d/birinchi.apk' },
    { name: 'a text file: nothing at all', yollar: ['/d/eslatma.txt'], takes: null },
    { name: 'a name that only contains .apk: nothing', yollar: ['/d/x.apk.zip', '/d/apk'], takes: null },
    { name: 'no list in the event: nothing', yollar: undefined, takes: null },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      // Three files chosen before, so the drop must also empty the hint line.
      await h.click('.tab[data-tab="apk"]');
      h.answerDialogs(['/d/a.apk', '/d/b.apk', '/d/c.apk']);
      await h.click('#btn-apk-kop');
      assert.equal(await h.text('#apk-royxat'), "3 ta APK tanlandi — ketma-ket o'rnatiladi.");
      await h.click('.tab[data-tab="paketlar"]');
      h.clearCalls();

      const lines = await linesAfter(h, () => h.fire('fayllar-tashlandi', c.yollar === undefined ? {} : { yollar: c.yollar }));

      assert.deepEqual(h.callNames(), [], 'a drop calls no command');
      if (c.takes === null) {
        assert.deepEqual(lines, []);
        assert.equal(await activeTab(h), 'paketlar');
        assert.equal(await h.page.inputValue('#apk-yol'), '/d/a.apk');
        assert.deepEqual(await h.page.evaluate(() => apkYollari), ['/d/a.apk', '/d/b.apk', '/d/c.apk']);
      } else {
        assert.deepEqual(lines, [`info: APK tanlandi: ${c.takes}`]);
        assert.equal(await activeTab(h), 'apk');
        assert.deepEqual(await activePanels(h), ['tab-apk']);
        assert.equal(await h.page.inputValue('#apk-yol'), c.takes);
        assert.deepEqual(await h.page.evaluate(() => apkYollari), [c.takes]);
        assert.equal(await h.text('#apk-royxat'), '');
      }
      assert.deepEqual(h.errors(), []);
    });
  }
});

describe('APK: choosing and installing', () => {
  test('"Bitta…" after "Bir nechta…" leaves one path; cancelled dialogs change nothing', async (t) => {
    const h = await open(t, 'apk');
    h.answerDialogs(['/d/a.apk', '/d/b.apk', '/d/c.apk'], '/d/yakka.apk', null, []);
    const lines = await linesAfter(h, async () => {
      await h.click('#btn-apk-kop');
      await h.click('#btn-apk-tanla');
      await h.click('#btn-apk-tanla');
      await h.click('#btn-apk-kop');
    });
    assert.deepEqual(lines, ['info: 3 ta APK tanlandi.', 'info: APK tanlandi: /d/yakka.apk']);
    assert.deepEqual(await h.page.evaluate(() => apkYollari), ['/d/yakka.apk']);
    assert.equal(await h.page.inputValue('#apk-yol'), '/d/yakka.apk');
    assert.equal(await h.text('#apk-royxat'), '');
    const dialogs = h.calls().filter((c) => c.buyruq.startsWith('fayl'));
    const many = { sarlavha: 'APK fayllarni tanlang (bir nechta)', filtr: 'APK', kengaytmalar: ['apk'] };
    const one = { sarlavha: 'APK faylni tanlang', filtr: 'APK', kengaytmalar: ['apk'] };
    assert.deepEqual(
      dialogs.map((c) => [c.buyruq, c.args]),
      [['fayllar_tanla', many], ['fayl_tanla', one], ['fayl_tanla', one], ['fayllar_tanla', many]],
    );
    assert.deepEqual(h.errors(), []);
  });

  test('a failing multi-file dialog logs its text without a prefix', async (t) => {
    const h = await open(t, 'apk');
    h.override('fayllar_tanla', () => ({ xato: 'dialog ochilmadi' }));
    const lines = await linesAfter(h, () => h.click('#btn-apk-kop'));
    assert.deepEqual(lines, ['xato: dialog ochilmadi']);
    assert.deepEqual(await h.page.evaluate(() => apkYollari), []);
  });

  test('three APKs of which one fails: red summary, three rows, three log lines', async (t) => {
    const dir = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'kelvor-apk-'));
    t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
    const [a, b, c] = ['navi.apk', 'eski-radio.apk', 'YouTube.APK'].map((n) => path.join(dir, n));
    for (const f of [a, b, c]) fs.writeFileSync(f, 'PK');
    const h = await open(t, 'apk', [
      { args: on('install', '-r', b), stderr: 'adb: failed to install: Failure [INSTALL_FAILED_VERSION_DOWNGRADE]\n', exit: 1 },
      { args: on('push', b, '/data/local/tmp/kelvor-ornat.apk'), stderr: 'adb: error: failed to copy\n', exit: 1 },
      { prefix: on('install', '-r'), stdout: 'Success\n' },
    ]);
    h.answerDialogs([a, b, c]);
    await h.click('#btn-apk-kop');
    // Several files: the field is not looked at.
    await h.page.fill('#apk-yol', '/boshqa/fayl.apk');

    const held = h.hold('apklar_ornat');
    const before = (await h.log()).length;
    await h.page.click('#btn-apk');
    await held.arrived;
    assert.equal(await h.page.isDisabled('#btn-apk'), true);
    assert.deepEqual(await h.page.$$eval('#apk-natija .ogoh', (n) => n.map((e) => [e.className, e.textContent])), [
      ['ogoh sariq', "3 ta APK o'rnatilmoqda…"],
    ]);
    held.release();
    await h.idle();
    assert.equal(await h.page.isDisabled('#btn-apk'), false);

    const call = h.lastCall('apklar_ornat');
    assert.deepEqual(call.args, { serial: S, yollar: [a, b, c] });
    const failed = call.javob[1];
    assert.equal(failed.ok, false);
    assert.match(failed.xabar, /INSTALL_FAILED_VERSION_DOWNGRADE[\s\S]*🔴 Qurilmada yangiroq versiya turibdi/);

    const summary = await h.page.$eval('#apk-natija .ogoh', (e) => [e.className, e.textContent, e.querySelector('b')?.textContent]);
    assert.deepEqual(summary, ['ogoh qizil', "🔴 2 ta o'rnatildi, 1 ta YIQILDI.", '1 ta YIQILDI']);
    const rows = await h.page.$$eval('#apk-natija table tr', (r) => r.map((tr) => [tr.querySelector('th').textContent, tr.querySelector('td').textContent]));
    assert.deepEqual(rows, [
      ['navi.apk', '✅ Success'],
      ['eski-radio.apk', `🔴 ${failed.xabar}`],
      ['YouTube.APK', '✅ Success'],
    ]);
    assert.deepEqual((await h.logLines()).slice(before), [
      'ok: APK navi.apk: Success',
      `xato: APK eski-radio.apk: ${failed.xabar}`,
      'ok: APK YouTube.APK: Success',
    ]);
    // The choice stays for a second press.
    assert.deepEqual(await h.page.evaluate(() => apkYollari), [a, b, c]);
    assert.deepEqual(h.errors(), []);
  });

  test('one file: the field decides; a good batch is green; the name follows the last separator', async (t) => {
    const h = await open(t, 'apk', [{ prefix: on('install', '-r'), stdout: '<b>Success</b>\n' }]);
    // A file whose own name holds a backslash, as a Windows path would.
    const apk = path.join(h.dir, 'C:\\apklar\\radio.apk');
    fs.writeFileSync(apk, 'PK');
    h.answerDialogs(path.join(h.dir, 'boshqa.apk'));
    await h.click('#btn-apk-tanla');
    await h.page.fill('#apk-yol', apk);
    await h.click('#btn-apk');
    assert.deepEqual(h.lastCall('apklar_ornat').args, { serial: S, yollar: [apk] });
    assert.deepEqual(await h.page.$$eval('#apk-natija .ogoh', (n) => n.map((e) => [e.className, e.textContent])), [
      ['ogoh yashil', "✅ 1 ta APK o'rnatildi."],
    ]);
    assert.deepEqual(await h.page.$$eval('#apk-natija th', (n) => n.map((e) => e.textContent)), ['radio.apk']);
    assert.equal(await h.page.$eval('#apk-natija td', (e) => e.textContent), '✅ <b>Success</b>', 'the message is escaped');
    assert.equal((await h.logLines()).at(-1), 'ok: APK radio.apk: <b>Success</b>');
  });

  test("an install that ends with status 0 and the package manager's failure is a red row", async (t) => {
    // adb's legacy install on a device without the shell protocol; the fall-back is refused alike.
    const refused = 'Performing Push Install\n\tpkg: /data/local/tmp/radio.apk\nFailure [INSTALL_FAILED_OLDER_SDK]';
    const h = await open(t, 'apk', [
      { prefix: on('install', '-r'), stdout: `${refused}\n` },
      { prefix: on('push'), stdout: '' },
      { prefix: on('shell', 'pm', 'install'), stdout: 'Failure [INSTALL_FAILED_OLDER_SDK]\n' },
    ]);
    const apk = path.join(h.dir, 'radio.apk');
    fs.writeFileSync(apk, 'PK');
    await h.page.fill('#apk-yol', apk);
    await h.click('#btn-apk');
    assert.deepEqual(h.lastCall('apklar_ornat').javob, [{ yol: apk, ok: false, xabar: refused }]);
    assert.deepEqual(await h.page.$$eval('#apk-natija .ogoh', (n) => n.map((e) => [e.className, e.textContent])), [
      ['ogoh qizil', "🔴 0 ta o'rnatildi, 1 ta YIQILDI."],
    ]);
    assert.equal(await h.page.$eval('#apk-natija td', (e) => e.textContent), `🔴 ${refused}`);
    assert.equal((await h.logLines()).at(-1), `xato: APK radio.apk: ${refused}`);
  });

  test('no APK: the field emptied by hand logs "APK tanlanmagan." and calls nothing', async (t) => {
    const h = await open(t, 'apk');
    h.answerDialogs('/d/yakka.apk');
    await h.click('#btn-apk-tanla');
    await h.page.fill('#apk-yol', '');
    h.clearCalls();
    const lines = await linesAfter(h, () => h.click('#btn-apk'));
    assert.deepEqual(lines, ['xato: APK tanlanmagan.']);
    assert.deepEqual(h.callNames(), []);
  });

  test('a rejected installation shows a red note and the prefixed log line', async (t) => {
    const h = await open(t, 'apk');
    await h.page.fill('#apk-yol', '/d/a.apk');
    h.override('apklar_ornat', () => ({ xato: 'Qurilma <tanlanmagan>.' }));
    const lines = await linesAfter(h, () => h.click('#btn-apk'));
    assert.deepEqual(lines, ['xato: APK xatosi: Qurilma <tanlanmagan>.']);
    assert.deepEqual(await h.page.$$eval('#apk-natija > *', (n) => n.map((e) => [e.className, e.textContent])), [
      ['ogoh qizil', 'Qurilma <tanlanmagan>.'],
    ]);
    assert.equal(await h.page.isDisabled('#btn-apk'), false);
  });
});
