'use strict';

// The native side publishes this object before the page's own script runs.
const { chaqir, tingla } = window.kelvor;

// ---------------------------------------------------------------------------
// Page state (lives as long as the page; only the theme is stored)

let tanlanganSerial = '';
let oxirgiModel = '';
let oxirgiMalumot = null;
let oxirgiZaxiraPapka = '';
let oxirgiZaxiraOk = false;
let apkYollari = [];
let paketKesh = [];

// ---------------------------------------------------------------------------
// Shared helpers

function el(id) {
  return document.getElementById(id);
}

function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&#39;');
}

function xatoMatni(e) {
  if (typeof e === 'string') return e;
  if (e !== null && e !== undefined && e.message) return String(e.message);
  const json = JSON.stringify(e);
  return json === undefined ? String(e) : json;
}

const vaqtFormati = new Intl.DateTimeFormat('uz-UZ', {
  hour: '2-digit',
  minute: '2-digit',
  second: '2-digit',
  hourCycle: 'h23',
});

function jurnal(matn, tur = 'info') {
  const j = el('jurnal');
  const yozuv = document.createElement('span');
  yozuv.className = 'j-' + tur;
  yozuv.textContent = `[${vaqtFormati.format(new Date())}] ${matn}\n`;
  j.appendChild(yozuv);
  j.scrollTop = j.scrollHeight;
}

// A note box; `ichi` is markup, so anything from outside must be escaped first.
function ogohHtml(rang, ichi) {
  return `<div class="ogoh ${rang}">${ichi}</div>`;
}

// A two-column table from [heading markup, value markup] pairs.
function jadvalHtml(qatorlar) {
  const tanasi = qatorlar.map(([sarlavha, qiymat]) => `<tr><th>${sarlavha}</th><td>${qiymat}</td></tr>`);
  return `<table>${tanasi.join('')}</table>`;
}

// Keeps the button disabled while `ish` runs, however it ends.
async function tugmaBilan(tugma, ish) {
  tugma.disabled = true;
  try {
    await ish();
  } finally {
    tugma.disabled = false;
  }
}

function serialniTanla(serial) {
  tanlanganSerial = serial;
  el('tanlangan').textContent = serial ? serial : "— yo'q —";
  for (const qator of el('qurilmalar-royxat').querySelectorAll('.qurilma')) {
    qator.classList.toggle('tanlangan', qator.dataset.serial === serial);
  }
  jurnal(`Tanlandi: ${serial}`, 'info');
}

function serialTekshir() {
  if (tanlanganSerial) return true;
  jurnal("Avval «Qurilmalar» bo'limidan qurilmani tanlang.", 'xato');
  return false;
}

async function faylTanla(sarlavha, filtr, kengaytmalar) {
  try {
    return (await chaqir('fayl_tanla', { sarlavha, filtr, kengaytmalar })) ?? null;
  } catch (e) {
    jurnal(`Tanlash xatosi: ${xatoMatni(e)}`, 'xato');
    return null;
  }
}

async function papkaTanla(sarlavha, boshlangich) {
  try {
    return (await chaqir('papka_tanla', { sarlavha, boshlangich: boshlangich || '' })) ?? null;
  } catch (e) {
    jurnal(`Tanlash xatosi: ${xatoMatni(e)}`, 'xato');
    return null;
  }
}

// ---------------------------------------------------------------------------
// Theme

function temaniQoy(tema) {
  document.documentElement.setAttribute('data-tema', tema);
  localStorage.setItem('kelvor-tema', tema);
}

{
  const saqlangan = localStorage.getItem('kelvor-tema');
  if (saqlangan) temaniQoy(saqlangan);
}

el('btn-tema').addEventListener('click', () => {
  const hozir =
    document.documentElement.getAttribute('data-tema') ||
    (window.matchMedia('(prefers-color-scheme: dark)').matches ? 'dark' : 'light');
  temaniQoy(hozir === 'dark' ? 'light' : 'dark');
});

// ---------------------------------------------------------------------------
// Tabs and log panel

function tabniOch(nom) {
  for (const t of document.querySelectorAll('.tab, .panel')) t.classList.remove('faol');
  document.querySelector(`.tab[data-tab="${nom}"]`).classList.add('faol');
  el('tab-' + nom).classList.add('faol');
}

for (const tab of document.querySelectorAll('.tab')) {
  tab.addEventListener('click', () => tabniOch(tab.dataset.tab));
}

el('btn-jurnal-tozala').addEventListener('click', () => {
  el('jurnal').textContent = '';
});

// ---------------------------------------------------------------------------
// Start-up: runs once every handler below is registered.

async function ishgaTushir() {
  try {
    const d = await chaqir('dastur_holati');
    const v = el('versiya');
    v.textContent = `v${d.versiya}`;
    v.title = [
      `Versiya: ${d.versiya}`,
      `Nusxa ID: ${d.nusxa_id}`,
      `Qurilma belgisi: ${d.qurilma_belgisi}`,
      `Bilim bazasi: v${d.bilim_versiyasi} (${d.bilim_yangilangan})`,
    ].join('\n');
    jurnal(
      `kelvor v${d.versiya} · nusxa ${String(d.nusxa_id).slice(0, 8)} · ` +
        `bilim v${d.bilim_versiyasi} (${d.bilim_yangilangan})`,
      'info',
    );
  } catch (e) {
    jurnal(xatoMatni(e), 'xato');
  }

  jurnal('Faqat xavfsiz va qaytariladigan amallar.', 'info');

  try {
    const ildiz = await chaqir('zaxira_ildizini_oq');
    if (ildiz) el('zax-ildiz').value = ildiz;
  } catch {
    // Without a saved root the field simply stays empty.
  }

  await adbHolatiniTekshir();
  await scrcpyHolatiniTekshir();
  await qurilmalarniYangila();
}

document.addEventListener('DOMContentLoaded', ishgaTushir);

// ---------------------------------------------------------------------------
// Tabs 1 to 4

// -- 1 · Qurilmalar: tool paths

function adbHolatiniKorsat(h) {
  const belgi = el('adb-holat');
  if (h.topildi) {
    belgi.textContent = `adb ✓ (${h.manba})`;
    belgi.className = 'adb-holat yaxshi';
    belgi.title = `${h.yol}\n${h.versiya}`;
    el('adb-sozlama').hidden = true;
    jurnal(`ADB topildi [${h.manba}]: ${h.yol}`, 'ok');
  } else {
    belgi.textContent = 'ADB TOPILMADI';
    belgi.className = 'adb-holat yomon';
    el('adb-sozlama').hidden = false;
    el('adb-manba').textContent = `Sinab ko'rilgan: ${h.yol} (manba: ${h.manba})`;
    // The bare name only means "search PATH"; it is no path to offer.
    if (!el('adb-yol').value && h.yol !== 'adb') el('adb-yol').value = h.yol;
    jurnal(`ADB topilmadi. ${h.versiya}`, 'xato');
  }
}

async function adbHolatiniTekshir() {
  try {
    adbHolatiniKorsat(await chaqir('adb_holati'));
  } catch (e) {
    const belgi = el('adb-holat');
    belgi.textContent = 'ADB xatosi';
    belgi.className = 'adb-holat yomon';
    jurnal(xatoMatni(e), 'xato');
  }
}

function scrcpyHolatiniKorsat(h) {
  const yorliq = el('scrcpy-holat');
  if (h.topildi) {
    yorliq.textContent = `scrcpy ✓ (${h.manba})`;
    yorliq.title = `${h.yol}\n${h.versiya}`;
    el('scrcpy-sozlama').hidden = true;
  } else {
    yorliq.textContent = 'scrcpy topilmadi';
    el('scrcpy-sozlama').hidden = false;
    if (!el('scrcpy-yol').value && h.yol !== 'scrcpy') el('scrcpy-yol').value = h.yol;
  }
}

async function scrcpyHolatiniTekshir() {
  try {
    scrcpyHolatiniKorsat(await chaqir('scrcpy_holati'));
  } catch (e) {
    jurnal(xatoMatni(e), 'xato');
  }
}

el('btn-adb-tanla').addEventListener('click', async () => {
  const yol = await faylTanla('adb.exe ni tanlang', 'adb', ['exe']);
  if (yol) el('adb-yol').value = yol;
});

el('btn-adb-saqla').addEventListener('click', (ev) =>
  tugmaBilan(ev.currentTarget, async () => {
    let h;
    try {
      h = await chaqir('adb_yolini_belgila', { yol: el('adb-yol').value });
    } catch (e) {
      const x = xatoMatni(e);
      el('adb-manba').textContent = x;
      jurnal(`ADB yo'li saqlanmadi: ${x}`, 'xato');
      return;
    }
    adbHolatiniKorsat(h);
    jurnal("ADB yo'li saqlandi — endi PATH ga bog'liq emas.", 'ok');
    await qurilmalarniYangila();
  }),
);

el('btn-scrcpy-tanla').addEventListener('click', async () => {
  const yol = await faylTanla('scrcpy.exe ni tanlang', 'scrcpy', ['exe']);
  if (yol) el('scrcpy-yol').value = yol;
});

el('btn-scrcpy-saqla').addEventListener('click', (ev) =>
  tugmaBilan(ev.currentTarget, async () => {
    try {
      const h = await chaqir('scrcpy_yolini_belgila', { yol: el('scrcpy-yol').value });
      scrcpyHolatiniKorsat(h);
      jurnal(`scrcpy yo'li saqlandi: ${h.versiya}`, 'ok');
    } catch (e) {
      jurnal(`scrcpy saqlanmadi: ${xatoMatni(e)}`, 'xato');
    }
  }),
);

// -- 1 · Qurilmalar: device list

async function qurilmalarniYangila() {
  const royxat = el('qurilmalar-royxat');
  royxat.innerHTML = '';
  let qurilmalar;
  try {
    qurilmalar = await chaqir('qurilmalar');
  } catch (e) {
    const x = xatoMatni(e);
    royxat.innerHTML = ogohHtml('qizil', esc(x));
    jurnal(x, 'xato');
    return;
  }
  if (qurilmalar.length === 0) {
    royxat.innerHTML = ogohHtml(
      'sariq',
      "<b>Qurilma topilmadi.</b> USB kabelni tekshiring (ma'lumot o'tkazadigan kabel bo'lsin) yoki «Simsiz ulanish» bo'limidan ulaning.",
    );
    jurnal('Qurilma topilmadi.', 'info');
    return;
  }
  royxat.innerHTML = qurilmalar
    .map((q) => {
      const tanlangan = q.serial === tanlanganSerial ? ' tanlangan' : '';
      const holat = q.holat === 'device' ? 'holat-device' : 'holat-boshqa';
      return (
        `<div class="qurilma${tanlangan}" data-serial="${esc(q.serial)}">` +
        `<div><div class="serial">${esc(q.serial)}</div>` +
        `<div class="tavsif">${q.tavsif ? esc(q.tavsif) : '—'}</div></div>` +
        `<span class="holat-belgi ${holat}">${esc(q.holat)}</span></div>`
      );
    })
    .join('');
  jurnal(`${qurilmalar.length} ta qurilma topildi.`, 'ok');
  if (qurilmalar.length > 1) {
    jurnal("Bir nechta qurilma bor — kerakligini tanlang. Buyruq noto'g'ri mashinaga tushmasin.", 'xato');
  } else if (qurilmalar[0].holat === 'device') {
    serialniTanla(qurilmalar[0].serial);
  }
}

el('qurilmalar-royxat').addEventListener('click', (ev) => {
  const qator = ev.target.closest('.qurilma');
  if (qator) serialniTanla(qator.dataset.serial);
});

el('btn-yangila').addEventListener('click', () => qurilmalarniYangila());

// -- 1 · Qurilmalar: screen

async function scrcpyOch(faqatKorish) {
  if (!serialTekshir()) return;
  try {
    jurnal(await chaqir('scrcpy_ishga_tushir', { serial: tanlanganSerial, faqatKorish }), 'ok');
  } catch (e) {
    jurnal(xatoMatni(e), 'xato');
    await scrcpyHolatiniTekshir();
  }
}

el('btn-scrcpy-korish').addEventListener('click', () => scrcpyOch(true));
el('btn-scrcpy-boshqar').addEventListener('click', () => scrcpyOch(false));

el('btn-surat').addEventListener('click', async () => {
  if (!serialTekshir()) return;
  // A folder asked for here serves this one screenshot only.
  let papka = el('zax-ildiz').value;
  if (!papka) {
    papka = await papkaTanla('Suratni qayerga saqlaymiz?', '');
    if (!papka) return;
  }
  try {
    const yol = await chaqir('ekran_surati', { serial: tanlanganSerial, papka });
    jurnal(`Ekran surati saqlandi: ${yol}`, 'ok');
  } catch (e) {
    jurnal(`Surat xatosi: ${xatoMatni(e)}`, 'xato');
  }
});

// -- 2 · Simsiz ulanish

el('btn-juftlash').addEventListener('click', (ev) =>
  tugmaBilan(ev.currentTarget, async () => {
    try {
      const javob = await chaqir('juftlash', {
        manzil: el('juft-manzil').value,
        kod: el('juft-kod').value,
      });
      jurnal(`Juftlash: ${javob}`, 'ok');
    } catch (e) {
      jurnal(`Juftlash xatosi: ${xatoMatni(e)}`, 'xato');
    }
  }),
);

el('btn-ulanish').addEventListener('click', (ev) =>
  tugmaBilan(ev.currentTarget, async () => {
    let javob;
    try {
      javob = await chaqir('ulanish', { manzil: el('ulan-manzil').value });
    } catch (e) {
      jurnal(`Ulanish xatosi: ${xatoMatni(e)}`, 'xato');
      return;
    }
    jurnal(`Ulanish: ${javob}`, 'ok');
    await qurilmalarniYangila();
  }),
);

// -- 3 · Ma'lumot

function malumotHtml(m) {
  const ogohlar = m.ogohlantirish.map((o) => ogohHtml('sariq', esc(o))).join('');
  const jadval = jadvalHtml([
    ['Model (zavod kodi)', esc(m.model)],
    ['Android', esc(m.android)],
    ['Build ID', esc(m.build_id)],
    ['Build sanasi', esc(m.build_sana)],
    ['Til / region', esc(m.locale)],
    ['Tizim paketlari (-s)', m.tizim_paket],
    ["Keyin o'rnatilgan (-3)", m.uchinchi_paket],
    ['Yashirilgan (-d)', m.yashirin_paket],
  ]);
  return ogohlar + jadval;
}

el('btn-malumot').addEventListener('click', (ev) => {
  if (!serialTekshir()) return;
  return tugmaBilan(ev.currentTarget, async () => {
    const natija = el('malumot-natija');
    natija.innerHTML = '';
    let m;
    try {
      m = await chaqir('malumot', { serial: tanlanganSerial });
    } catch (e) {
      const x = xatoMatni(e);
      natija.innerHTML = ogohHtml('qizil', esc(x));
      jurnal(x, 'xato');
      return;
    }
    natija.innerHTML = malumotHtml(m);
    oxirgiModel = m.model;
    oxirgiMalumot = m;
    if (!el('zax-nom').value) el('zax-nom').value = zaxiraNomiTaklif();
    jurnal(`Ma'lumot o'qildi: ${m.model}, Android ${m.android}, ${m.build_sana}`, 'ok');
    for (const o of m.ogohlantirish) jurnal(`Ogohlantirish: ${o}`, 'xato');
  });
});

// -- 4 · Zaxira

function zaxiraNomiTaklif() {
  const sana = new Date().toISOString().slice(0, 10);
  const model = (oxirgiModel || 'qurilma')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
  return `${model}-${sana}`;
}

el('btn-zax-tanla').addEventListener('click', async () => {
  const papka = await papkaTanla('Zaxira ildizini tanlang', el('zax-ildiz').value);
  if (papka) el('zax-ildiz').value = papka;
});

el('btn-zax-nom').addEventListener('click', () => {
  el('zax-nom').value = zaxiraNomiTaklif();
});

function zaxiraHtml(z) {
  const qatorlar = z.fayllar.map((f) => [
    esc(f.nom),
    f.ok ? `${f.bayt} bayt ✅` : `${f.bayt} bayt 🔴 BO'SH`,
  ]);
  return (
    ogohHtml(z.hammasi_ok ? 'yashil' : 'qizil', esc(z.xabar)) +
    `<div class="karta"><div class="izoh">${esc(z.papka)}</div>${jadvalHtml(qatorlar)}</div>`
  );
}

el('btn-zaxira').addEventListener('click', (ev) => {
  if (!serialTekshir()) return;
  return tugmaBilan(ev.currentTarget, async () => {
    const natija = el('zaxira-natija');
    natija.innerHTML = ogohHtml('sariq', 'Zaxira olinmoqda…');
    let z;
    try {
      z = await chaqir('zaxira', {
        sorov: { serial: tanlanganSerial, ildiz: el('zax-ildiz').value, nom: el('zax-nom').value },
      });
    } catch (e) {
      const x = xatoMatni(e);
      natija.innerHTML = ogohHtml('qizil', esc(x));
      jurnal(x, 'xato');
      return;
    }
    natija.innerHTML = zaxiraHtml(z);
    oxirgiZaxiraPapka = z.papka;
    oxirgiZaxiraOk = z.hammasi_ok;
    el('btn-zax-och').disabled = false;
    jurnal(z.xabar, z.hammasi_ok ? 'ok' : 'xato');
  });
});

el('btn-zax-och').addEventListener('click', async () => {
  if (!oxirgiZaxiraPapka) return;
  try {
    await chaqir('papkani_och', { yol: oxirgiZaxiraPapka });
  } catch (e) {
    jurnal(xatoMatni(e), 'xato');
  }
});

// ---------------------------------------------------------------------------
// Tabs 5 to 8
