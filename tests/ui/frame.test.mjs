// The page frame: document structure, start-up, theme, tabs, log panel and
// the shared functions, in headless Chromium against kelvor-dispatch.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { adbScenario, devicesOutput, openPage, scrcpyScenario, useBrowser } from './harness.mjs';

const browser = useBrowser();

const open = (t, opts) => openPage(t, browser(), opts);

const NUSXA = '0123456789abcdef';
const GUARD = "xato: Avval «Qurilmalar» bo'limidan qurilmani tanlang.";
const TABS = [
  ['1 · Qurilmalar', 'qurilmalar'],
  ['2 · Simsiz ulanish', 'simsiz'],
  ["3 · Ma'lumot", 'malumot'],
  ['4 · Zaxira', 'zaxira'],
  ['5 · APK', 'apk'],
  ['6 · Paketlar', 'paketlar'],
  ['7 · Yozuv', 'yozuv'],
  ['8 · Emulyator', 'emulyator'],
];

describe('document', () => {
  test('holds the frame as served, with no inline script or handler', async (t) => {
    const h = await open(t);
    await h.load();
    const doc = await h.page.evaluate(async () => {
      const html = await (await fetch('/index.html')).text();
      const d = new DOMParser().parseFromString(html, 'text/html');
      const text = (sel) => d.querySelector(sel)?.textContent.trim();
      return {
        lang: d.documentElement.lang,
        charset: d.querySelector('meta[charset]')?.getAttribute('charset').toLowerCase(),
        title: d.title,
        styles: [...d.querySelectorAll('link[rel=stylesheet]')].map((l) => l.getAttribute('href')),
        scripts: [...d.querySelectorAll('script')].map((s) => [s.getAttribute('src'), s.textContent.trim()]),
        lastInBody: d.body.lastElementChild.outerHTML,
        handlers: [...d.querySelectorAll('*')].flatMap((e) => [...e.attributes].map((a) => a.name)).filter((n) => n.startsWith('on')),
        header: d.querySelector('header.bosh') !== null,
        logo: [text('.bosh .logo'), d.querySelector('.logo') && getComputedStyle(document.querySelector('.logo')).fontWeight],
        versiya: text('#versiya'),
        adb: [text('#adb-holat'), d.querySelector('#adb-holat').className],
        tema: [text('#btn-tema'), d.querySelector('#btn-tema').title],
        tabs: [...d.querySelectorAll('.tablar > .tab')].map((b) => [b.textContent, b.dataset.tab, b.classList.contains('faol')]),
        panels: [...d.querySelectorAll('section.panel')].map((p) => [p.id, p.classList.contains('faol')]),
        strip: [d.querySelector('.tanlangan-panel').firstChild.textContent.trim(), text('.tanlangan-panel #tanlangan')],
        log: [text('#jurnal-panel .jurnal-bosh > span'), text('#btn-jurnal-saqla'), text('#btn-jurnal-tozala'), d.querySelector('#jurnal').tagName],
        order: [...d.body.children].map((e) => e.className || e.id || e.tagName),
      };
    });
    assert.equal(doc.lang, 'uz');
    assert.equal(doc.charset, 'utf-8');
    assert.equal(doc.title, 'kelvor');
    assert.deepEqual(doc.styles, ['style.css']);
    assert.deepEqual(doc.scripts, [['app.js', '']]);
    assert.equal(doc.lastInBody, '<script src="app.js"></script>');
    assert.deepEqual(doc.handlers, []);
    assert.ok(doc.header);
    assert.deepEqual(doc.logo, ['kelvor', '700']);
    assert.equal(doc.versiya, '…');
    assert.deepEqual(doc.adb, ['ADB tekshirilmoqda…', 'adb-holat']);
    assert.deepEqual(doc.tema, ['◐', "Yorug'/qorong'i"]);
    assert.deepEqual(doc.tabs, TABS.map(([label, tab], i) => [label, tab, i === 0]));
    assert.deepEqual(doc.panels, TABS.map(([, tab], i) => [`tab-${tab}`, i === 0]));
    assert.deepEqual(doc.strip, ['Tanlangan qurilma:', "— yo'q —"]);
    assert.deepEqual(doc.log, ['Jurnal', 'faylga saqlash', 'tozalash', 'PRE']);
    assert.deepEqual(doc.order, ['bosh', 'tablar', 'tanlangan-panel', 'asosiy-maydon', 'jurnal-panel', 'SCRIPT']);
    assert.deepEqual(h.errors(), []);
  });

  test('the log is a 130 px block that keeps line breaks and breaks long lines', async (t) => {
    const h = await open(t);
    await h.load();
    const style = await h.page.$eval('#jurnal', (j) => {
      const s = getComputedStyle(j);
      return [s.height, s.overflowY, s.whiteSpace, s.wordBreak];
    });
    assert.deepEqual(style, ['130px', 'auto', 'pre-wrap', 'break-all']);
  });
});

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
    assert.ok(h.calls().every((c) => c.args === undefined), 'start-up commands take no arguments');
    const d = h.lastCall('dastur_holati').javob;
    const adb = h.lastCall('adb_holati').javob;
    assert.deepEqual(await h.logLines(), [
      `info: kelvor v${d.versiya} · nusxa 01234567 · bilim v${d.bilim_versiyasi} (${d.bilim_yangilangan})`,
      'info: Faqat xavfsiz va qaytariladigan amallar.',
      `ok: ADB topildi [${adb.manba}]: ${adb.yol}`,
      'ok: 1 ta qurilma topildi.',
      'info: Tanlandi: R58M123',
    ]);
    assert.deepEqual(h.toolCalls('adb'), [['version'], ['devices', '-l']]);

    assert.equal(await h.text('#versiya'), 'v0.4.0');
    assert.equal(
      await h.page.getAttribute('#versiya', 'title'),
      [
        'Versiya: 0.4.0',
        `Nusxa ID: ${NUSXA}`,
        `Qurilma belgisi: ${d.qurilma_belgisi}`,
        `Bilim bazasi: v${d.bilim_versiyasi} (${d.bilim_yangilangan})`,
      ].join('\n'),
    );
    assert.equal(await h.page.inputValue('#zax-ildiz'), '/srv/zaxira');
    assert.deepEqual(h.errors(), []);
  });

  test('without a saved root the root field stays empty', async (t) => {
    const h = await open(t);
    await h.load();
    assert.equal(h.lastCall('zaxira_ildizini_oq').javob, '');
    assert.equal(await h.page.inputValue('#zax-ildiz'), '');
  });

  test('a failed program status is logged, keeps "…" and the other steps still run', async (t) => {
    const h = await open(t);
    h.override('dastur_holati', () => ({ xato: 'holat o‘qilmadi' }));
    h.override('zaxira_ildizini_oq', () => ({ xato: 'ildiz yo‘q' }));
    await h.load();
    assert.equal(await h.text('#versiya'), '…');
    assert.equal(await h.page.getAttribute('#versiya', 'title'), null);
    const lines = await h.logLines();
    assert.deepEqual(lines.slice(0, 2), ['xato: holat o‘qilmadi', 'info: Faqat xavfsiz va qaytariladigan amallar.']);
    assert.match(lines[2], /^ok: ADB topildi/);
    assert.equal(lines.length, 4, 'the failed root read adds no line');
    assert.deepEqual(h.callNames(), ['dastur_holati', 'zaxira_ildizini_oq', 'adb_holati', 'scrcpy_holati', 'qurilmalar']);
  });

  test('a rejection that is not a text shows its message, or else its JSON text', async (t) => {
    const h = await open(t);
    h.override('adb_holati', () => ({ xato: { kod: 5, sabab: '<b>' } }));
    h.override('scrcpy_holati', () => ({ xato: { message: 'scrcpy so‘rovi yiqildi' } }));
    await h.load();
    const lines = await h.logLines();
    assert.deepEqual(lines.slice(2, 4), ['xato: {"kod":5,"sabab":"<b>"}', 'xato: scrcpy so‘rovi yiqildi']);
    assert.equal(await h.text('#adb-holat'), 'ADB xatosi');
    assert.equal(await h.page.getAttribute('#adb-holat', 'class'), 'adb-holat yomon');
  });
});

describe('theme', () => {
  const BG = { light: 'rgb(246, 247, 249)', dark: 'rgb(15, 18, 22)' };
  const cases = [
    { name: 'nothing stored, system dark', storage: null, scheme: 'dark', shown: 'dark', clicks: ['light', 'dark'] },
    { name: 'nothing stored, system light', storage: null, scheme: 'light', shown: 'light', clicks: ['dark', 'light'] },
    { name: 'light stored, system dark', storage: 'light', scheme: 'dark', shown: 'light', clicks: ['dark'] },
    { name: 'dark stored, system light', storage: 'dark', scheme: 'light', shown: 'dark', clicks: ['light'] },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const h = await open(t, { colorScheme: c.scheme, storage: c.storage ? { 'kelvor-tema': c.storage } : undefined });
      await h.load();
      const state = () =>
        h.page.evaluate(() => [
          document.documentElement.getAttribute('data-tema'),
          localStorage.getItem('kelvor-tema'),
          getComputedStyle(document.body).backgroundColor,
        ]);
      assert.deepEqual(await state(), [c.storage, c.storage, BG[c.shown]]);
      await h.load();
      assert.deepEqual(await state(), [c.storage, c.storage, BG[c.shown]], 'a reload changes nothing');
      for (const next of c.clicks) {
        await h.page.click('#btn-tema');
        assert.deepEqual(await state(), [next, next, BG[next]]);
      }
      await h.load();
      const last = c.clicks.at(-1);
      assert.deepEqual(await state(), [last, last, BG[last]], 'the choice survives a reload');
    });
  }

  const COLOURS = {
    '--fon': ['#F6F7F9', '#0F1216'],
    '--panel': ['#FFFFFF', '#171B21'],
    '--chegara': ['#DFE3E8', '#2A3038'],
    '--matn': ['#1A1D21', '#E6E9ED'],
    '--matn-past': ['#5B6470', '#98A2AE'],
    '--asosiy': ['#1F6FEB', '#4A90E2'],
    '--asosiy-matn': ['#FFFFFF', '#0F1216'],
    '--yashil': ['#1A7F37', '#4AC26B'],
    '--yashil-fon': ['#E8F5EC', '#12251A'],
    '--sariq': ['#9A6700', '#E3B341'],
    '--sariq-fon': ['#FFF8E1', '#2A2313'],
    '--qizil': ['#B42318', '#F97066'],
    '--qizil-fon': ['#FDECEA', '#2D1614'],
    '--jurnal-fon': ['#0F1216', '#0A0D10'],
    '--jurnal-matn': ['#CFD6DD', '#CFD6DD'],
    '--radius': ['8px', '8px'],
  };
  const read = (h) =>
    h.page.evaluate((names) => {
      const s = getComputedStyle(document.documentElement);
      return Object.fromEntries(names.map((n) => [n, s.getPropertyValue(n).trim().toUpperCase()]));
    }, Object.keys(COLOURS));
  const expected = (i) => Object.fromEntries(Object.entries(COLOURS).map(([k, v]) => [k, v[i].toUpperCase()]));

  test('every colour of both themes, chosen or from the system', async (t) => {
    const h = await open(t, { colorScheme: 'light' });
    await h.load();
    assert.deepEqual(await read(h), expected(0));
    await h.page.click('#btn-tema');
    assert.deepEqual(await read(h), expected(1));
    const sys = await open(t, { colorScheme: 'dark' });
    await sys.load();
    assert.deepEqual(await read(sys), expected(1));
  });
});

describe('placeholders', () => {
  // WCAG's contrast ratio of two opaque "rgb(r, g, b)" colours.
  function contrast(a, b) {
    const lum = (c) => {
      const [r, g, bl] = c.match(/\d+(\.\d+)?/g).slice(0, 3).map((v) => {
        const x = Number(v) / 255;
        return x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
    };
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  }

  const cases = [
    { name: 'light', storage: { 'kelvor-tema': 'light' }, colorScheme: 'dark' },
    { name: 'dark, chosen', storage: { 'kelvor-tema': 'dark' }, colorScheme: 'light' },
    { name: 'dark, from the system', colorScheme: 'dark' },
  ];
  for (const c of cases) {
    test(`read as a hint with 4.5:1 or more against their field, ${c.name}`, async (t) => {
      const h = await open(t, { storage: c.storage, colorScheme: c.colorScheme });
      await h.load();
      const fields = await h.page.$$eval('[placeholder]', (els) =>
        els.map((e) => {
          const own = getComputedStyle(e);
          const hint = getComputedStyle(e, '::placeholder');
          return { id: e.id, bg: own.backgroundColor, value: own.color, hint: hint.color, style: hint.fontStyle, opacity: hint.opacity };
        }),
      );
      assert.ok(fields.length >= 15, `${fields.length} fields with a placeholder`);
      for (const f of fields) {
        assert.match(f.bg, /^rgb\(/, `#${f.id}: an opaque field (${f.bg})`);
        assert.equal(f.opacity, '1', `#${f.id}: the hint is not faded`);
        const ratio = contrast(f.hint, f.bg);
        assert.ok(ratio >= 4.5, `#${f.id}: ${f.hint} on ${f.bg} is ${ratio.toFixed(2)}:1`);
        assert.notEqual(f.hint, f.value, `#${f.id}: the hint's colour is not a typed value's`);
        assert.equal(f.style, 'italic', `#${f.id}: the hint is slanted, a typed value upright`);
      }
      const typed = await h.page.$eval('#juft-manzil', (e) => getComputedStyle(e).fontStyle);
      assert.equal(typed, 'normal');
    });
  }
});

describe('tabs', () => {
  test('a click activates one tab and its panel; panels keep their fields', async (t) => {
    const h = await open(t);
    await h.load();
    await h.page.click('.tab[data-tab="simsiz"]');
    await h.page.fill('#juft-manzil', '10.0.0.7:37000');
    for (const [, tab] of [...TABS].reverse()) {
      await h.page.click(`.tab[data-tab="${tab}"]`);
      const active = await h.page.evaluate(() => [
        [...document.querySelectorAll('.faol')].map((e) => e.dataset.tab ?? e.id),
        [...document.querySelectorAll('.panel')].filter((p) => getComputedStyle(p).display !== 'none').map((p) => p.id),
      ]);
      assert.deepEqual(active, [[tab, `tab-${tab}`], [`tab-${tab}`]]);
    }
    assert.equal(await h.page.inputValue('#juft-manzil'), '10.0.0.7:37000');
    assert.equal(h.callNames().length, 5, 'switching tabs calls nothing');
  });
});

describe('log panel', () => {
  test('entries carry the local time of day and their kind', async (t) => {
    const h = await open(t, { timezoneId: 'Asia/Tashkent' });
    const fmt = new Intl.DateTimeFormat('en-GB', { timeZone: 'Asia/Tashkent', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23' });
    const from = fmt.format(new Date());
    await h.load();
    await h.page.evaluate(() => {
      jurnal('birinchi');
      jurnal('ikkinchi', 'ok');
      jurnal('uchinchi', 'xato');
    });
    const to = fmt.format(new Date());
    const log = (await h.log()).slice(-3);
    assert.deepEqual(log.map((e) => [e.tur, e.matn]), [['info', 'birinchi'], ['ok', 'ikkinchi'], ['xato', 'uchinchi']]);
    for (const e of log) {
      assert.match(e.vaqt, /^\d\d:\d\d:\d\d$/);
      assert.ok(e.vaqt >= from && e.vaqt <= to, `${e.vaqt} is the local time (between ${from} and ${to})`);
    }
    const colours = await h.page.$$eval('#jurnal > span', (s) => s.slice(-3).map((e) => [e.tagName, getComputedStyle(e).color]));
    assert.deepEqual(colours, [['SPAN', 'rgb(110, 168, 254)'], ['SPAN', 'rgb(74, 194, 107)'], ['SPAN', 'rgb(249, 112, 102)']]);
    assert.equal(await h.page.$eval('#jurnal', (j) => j.textContent.split('\n').length), (await h.log()).length + 1);
  });

  test('scrolls to the newest entry', async (t) => {
    const h = await open(t);
    await h.load();
    await h.page.evaluate(() => {
      for (let i = 0; i < 60; i++) jurnal(`qator ${i}`);
    });
    const [top, height, full] = await h.page.$eval('#jurnal', (j) => [j.scrollTop, j.clientHeight, j.scrollHeight]);
    assert.ok(full > height * 3);
    assert.ok(top + height >= full - 1, `scrolled to ${top}+${height} of ${full}`);
  });

  // After a resize the log shows its newest line if it did before, and
  // otherwise keeps the entry that was at its top. The entries are about
  // 900 px wide: one line in the wide window, two in the narrow one.
  const widths = [
    { name: 'narrower', from: 1120, to: 700 },
    { name: 'wider', from: 700, to: 1120 },
  ];
  for (const w of widths) {
    for (const place of ['at the bottom', 'scrolled up']) {
      test(`a ${w.name} window, the log ${place}`, async (t) => {
        const h = await open(t, { viewport: { width: w.from, height: 780 } });
        await h.load();
        await h.page.evaluate(() => {
          for (let i = 0; i < 60; i++) jurnal(`qator ${String(i).padStart(2, '0')} ` + 'x'.repeat(110));
        });
        const frames = () => h.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
        const view = () =>
          h.page.$eval('#jurnal', (j) => {
            const box = j.getBoundingClientRect();
            const inView = [...j.children].filter((e) => {
              const r = e.getBoundingClientRect();
              return r.bottom > box.top + j.clientTop + 1 && r.top < box.top + j.clientTop + j.clientHeight - 1;
            });
            return {
              bottom: j.scrollTop + j.clientHeight >= j.scrollHeight - 1,
              first: inView[0]?.textContent.slice(11, 19),
              last: inView.at(-1)?.textContent.slice(11, 19),
              height: j.scrollHeight,
            };
          });
        if (place === 'scrolled up') {
          await h.page.$eval('#jurnal', (j) => {
            const e = [...j.children].find((c) => c.textContent.includes('] qator 20 '));
            j.scrollTop = e.getBoundingClientRect().top - j.getBoundingClientRect().top - j.clientTop + j.scrollTop;
          });
          await frames();
        }
        const before = await view();
        assert.equal(before.bottom, place === 'at the bottom');
        assert.equal(before.first, place === 'at the bottom' ? before.first : 'qator 20');
        await h.page.setViewportSize({ width: w.to, height: 780 });
        await frames();
        const after = await view();
        assert.notEqual(after.height, before.height, 'the entries were rewrapped');
        if (place === 'at the bottom') {
          assert.equal(after.bottom, true);
          assert.equal(after.last, 'qator 59');
        } else {
          assert.equal(after.bottom, false);
          assert.equal(after.first, 'qator 20');
        }
        // A new entry still brings the log down to it.
        await h.page.evaluate(() => jurnal('qator 60'));
        assert.deepEqual([(await view()).bottom, (await view()).last], [true, 'qator 60']);
      });
    }
  }

  test('"tozalash" empties the log; the next entry is its first line', async (t) => {
    const h = await open(t);
    await h.load();
    assert.ok((await h.log()).length > 0);
    h.clearCalls();
    await h.click('#btn-jurnal-tozala');
    assert.equal(await h.page.$eval('#jurnal', (j) => j.textContent), '');
    assert.deepEqual(h.calls(), []);
    await h.click('#btn-yangila');
    assert.deepEqual(await h.logLines(), ['info: Qurilma topilmadi.']);
  });
});

describe('shared functions', () => {
  test('esc', async (t) => {
    const h = await open(t);
    await h.load();
    const cases = [
      [null, ''],
      [undefined, ''],
      [0, '0'],
      [42, '42'],
      [false, 'false'],
      ['oddiy matn', 'oddiy matn'],
      [`<img src=x onerror="a('b')">`, '&lt;img src=x onerror=&quot;a(&#39;b&#39;)&quot;&gt;'],
      ['&amp;', '&amp;amp;'],
      ['a & b < c > d " e \' f', 'a &amp; b &lt; c &gt; d &quot; e &#39; f'],
      ['«kelvor» — ✅', '«kelvor» — ✅'],
    ];
    const got = await h.page.evaluate((inputs) => inputs.map((v) => esc(v)), cases.map(([v]) => v));
    assert.deepEqual(got, cases.map(([, want]) => want));
  });

  test('xatoMatni', async (t) => {
    const h = await open(t);
    await h.load();
    const got = await h.page.evaluate(() => [
      xatoMatni('matn o‘zi'),
      xatoMatni(''),
      xatoMatni(new Error('xabar')),
      xatoMatni({ message: 'ichidagi' }),
      xatoMatni({ message: '' }),
      xatoMatni({ kod: 1 }),
      xatoMatni(null),
      xatoMatni(7),
      xatoMatni(['a']),
    ]);
    assert.deepEqual(got, ['matn o‘zi', '', 'xabar', 'ichidagi', '{"message":""}', '{"kod":1}', 'null', '7', '["a"]']);
  });

  test('serialniTanla marks the matching row and shows "— yo\'q —" for an empty serial', async (t) => {
    const h = await open(t, {
      tools: { adb: adbScenario([{ args: ['devices', '-l'], stdout: devicesOutput(['AAA device', 'BBB device']) }]) },
    });
    await h.load();
    const marks = () => h.page.$$eval('#qurilmalar-royxat .qurilma', (r) => r.map((e) => e.classList.contains('tanlangan')));
    await h.page.evaluate(() => serialniTanla('BBB'));
    assert.equal(await h.text('#tanlangan'), 'BBB');
    assert.deepEqual(await marks(), [false, true]);
    await h.page.evaluate(() => serialniTanla('BBB'));
    await h.page.evaluate(() => serialniTanla(''));
    assert.equal(await h.text('#tanlangan'), "— yo'q —");
    assert.deepEqual(await marks(), [false, false]);
    assert.deepEqual((await h.logLines()).slice(-3), ['info: Tanlandi: BBB', 'info: Tanlandi: BBB', 'info: Tanlandi: ']);
  });

  test('the dialog wrappers send their keys, give back the answer, and log a failure', async (t) => {
    const h = await open(t);
    await h.load();
    h.answerDialogs('/tmp/adb', null, '/srv');
    const got = await h.page.evaluate(async () => [
      await faylTanla('T', 'F', ['exe', 'bat']),
      await faylTanla('T2', 'F2', []),
      await papkaTanla('P'),
    ]);
    assert.deepEqual(got, ['/tmp/adb', null, '/srv']);
    assert.deepEqual(h.calls().slice(-3).map((c) => [c.buyruq, c.args]), [
      ['fayl_tanla', { sarlavha: 'T', filtr: 'F', kengaytmalar: ['exe', 'bat'] }],
      ['fayl_tanla', { sarlavha: 'T2', filtr: 'F2', kengaytmalar: [] }],
      ['papka_tanla', { sarlavha: 'P', boshlangich: '' }],
    ]);
    h.override('fayl_tanla', () => ({ xato: 'dialog ochilmadi' }));
    h.override('papka_tanla', () => ({ xato: { message: 'papka dialogi' } }));
    const failed = await h.page.evaluate(async () => [await faylTanla('a', 'b', ['c']), await papkaTanla('d', '/e')]);
    assert.deepEqual(failed, [null, null]);
    assert.deepEqual(h.lastCall('papka_tanla').args, { sarlavha: 'd', boshlangich: '/e' });
    assert.deepEqual((await h.logLines()).slice(-2), ['xato: Tanlash xatosi: dialog ochilmadi', 'xato: Tanlash xatosi: papka dialogi']);
  });
});

describe('selection guard', () => {
  test('with no device selected every guarded action logs the guard and calls nothing', async (t) => {
    const h = await open(t);
    await h.load();
    assert.equal(await h.text('#tanlangan'), "— yo'q —");
    const adbRuns = h.toolCalls('adb').length;
    const actions = [
      ['qurilmalar', '#btn-scrcpy-korish'],
      ['qurilmalar', '#btn-scrcpy-boshqar'],
      ['qurilmalar', '#btn-surat'],
      ['malumot', '#btn-malumot'],
      ['zaxira', '#btn-zaxira'],
    ];
    await h.page.click('.tab[data-tab="zaxira"]');
    await h.page.fill('#zax-ildiz', h.dir);
    await h.page.fill('#zax-nom', 'nom');
    for (const [tab, button] of actions) {
      await h.click(`.tab[data-tab="${tab}"]`);
      h.clearCalls();
      const before = (await h.log()).length;
      await h.click(button);
      assert.deepEqual((await h.logLines()).slice(before), [GUARD], button);
      assert.deepEqual(h.calls(), [], button);
    }
    assert.equal(h.toolCalls('adb').length, adbRuns);
    assert.equal(h.toolCalls('scrcpy').length, 1, 'only the start-up version query');
  });
});

// The window loads the page again, in the same view, when the page's process
// dies; the view's session storage outlives that process. Loading the page
// again in the same tab keeps session storage here in the same way.
describe('the page loaded again', () => {
  const texts = (log) => log.map((e) => e.matn);

  test('takes up the log as it stood, a cleared log as cleared, the dropped APK and its tab', async (t) => {
    const h = await open(t);
    await h.load();
    const startUp = h.callNames();
    const startUpLines = texts(await h.log());
    await h.click('#btn-jurnal-tozala');
    await h.fire('fayllar-tashlandi', { yollar: ['/srv/apk/navi.apk'] });
    const kept = await h.log();
    assert.deepEqual(await h.logLines(), ['info: APK tanlandi: /srv/apk/navi.apk']);
    h.clearCalls();
    await h.load();
    const log = await h.log();
    assert.deepEqual(log.slice(0, 1), kept, 'the kept entry, its time as it was, and nothing cleared');
    assert.deepEqual(texts(log.slice(1)), startUpLines);
    assert.deepEqual(h.callNames(), startUp, 'nothing but the start-up is called');
    const shown = () =>
      h.page.evaluate(() => [document.querySelector('.tab.faol').dataset.tab, apkYollari, el('apk-yol').value, el('apk-royxat').textContent]);
    assert.deepEqual(await shown(), ['apk', ['/srv/apk/navi.apk'], '/srv/apk/navi.apk', '']);
    assert.deepEqual(h.errors(), []);
  });

  const RED = 'Sahifa jarayoni ishdan chiqdi, sahifa qayta yuklandi.';
  const FULL =
    "Sahifa xotirasi to'ldi: jurnalning eng eski qatorlari endi saqlanmaydi — sahifa qayta yuklansa, ular ko'rinmaydi. Kerak bo'lsa jurnalni «faylga saqlash» bilan saqlang.";

  test('the red line stands right after the lines of the page that died; a second death keeps all of them', async (t) => {
    const h = await open(t);
    await h.load();
    await h.click('.tab[data-tab="yozuv"]');
    await h.page.fill('#y-mijoz', 'Aziz');
    const first = await h.log();
    await h.reloadAfterDeath(RED);
    const second = await h.log();
    assert.deepEqual(second.slice(0, first.length), first);
    assert.deepEqual(second[first.length], { ...second[first.length], tur: 'xato', matn: RED });
    assert.deepEqual(texts(second.slice(first.length + 1)), texts(first), 'then the start-up of the page loaded again');
    await h.page.fill('#y-izoh', '60 daq');
    await h.reloadAfterDeath(RED);
    const third = await h.log();
    assert.deepEqual(third.slice(0, second.length), second);
    assert.equal(third[second.length].matn, RED);
    assert.deepEqual(await h.page.evaluate(() => [el('y-mijoz').value, el('y-izoh').value]), ['Aziz', '60 daq']);
    assert.deepEqual(h.errors(), []);
  });

  test('a full storage forgets the oldest log lines first, says so once, and keeps every field typed then', async (t) => {
    const h = await open(t);
    await h.load();
    for (let i = 0; i < 20; i++) await h.page.evaluate((n) => jurnal(`qator ${n}`), i);
    // Fills the storage to its last character with an entry of another program.
    await h.page.evaluate(() => {
      for (let size = 1 << 24, i = 0; size >= 1; size >>= 1) {
        try {
          sessionStorage.setItem(`boshqa:${i}`, 'x'.repeat(size));
          i++;
        } catch {
          // smaller next time
        }
      }
    });
    await h.click('.tab[data-tab="yozuv"]');
    await h.page.fill('#y-mijoz', 'Aziz Karimov');
    await h.click('#btn-yozuv');
    const before = await h.log();
    assert.deepEqual(
      before.filter((e) => e.matn === FULL).map((e) => e.tur),
      ['xato'],
      'told once, in red',
    );

    await h.reloadAfterDeath(RED);
    const after = await h.log();
    const red = after.findIndex((e) => e.matn === RED);
    const kept = after.slice(0, red);
    assert.ok(kept.length > 0 && kept.length < before.length, `${kept.length} of ${before.length} lines kept`);
    assert.deepEqual(kept, before.slice(before.length - kept.length), 'the newest lines, none missing between them');
    assert.deepEqual(await h.page.evaluate(() => [document.querySelector('.tab.faol').dataset.tab, el('y-mijoz').value]), [
      'yozuv',
      'Aziz Karimov',
    ]);

    await h.click('#btn-jurnal-tozala');
    await h.reloadAfterDeath(RED);
    assert.deepEqual(texts(await h.log()).slice(0, 1), [RED], 'a cleared log stays cleared');
    assert.deepEqual(h.errors(), []);
  });
});
