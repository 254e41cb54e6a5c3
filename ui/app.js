'use strict';

// The native side publishes this object before the page's own script runs.
const { chaqir, tingla, oldingilar, qaytaYuklandi } = window.kelvor;

// ---------------------------------------------------------------------------
// Page state (lives as long as the page; the theme is stored, and the
// technician's work is kept through the death of the page's process, below)

let tanlanganSerial = '';
let oxirgiModel = '';
let oxirgiMalumot = null;
let oxirgiZaxiraPapka = '';
let oxirgiZaxiraOk = false;
let apkYollari = [];
let paketKesh = [];
// The device the package list was read from.
let paketKeshSerial = '';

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

// Where the log was last scrolled to: its bottom (the newest line in view)
// or the entry at its top. A resize rewraps the lines, and the same scroll
// offset would then show other lines.
let jurnalPastda = true;
let jurnalTepasi = null;

function jurnalniPastgaTushir() {
  const j = el('jurnal');
  j.scrollTop = j.scrollHeight;
  jurnalPastda = true;
  jurnalTepasi = null;
}

// ---------------------------------------------------------------------------
// What the page keeps through its process's death
//
// The window loads the page again when the page's process dies. The view's
// session storage lives outside that process and ends with the program, so
// the page loaded again takes up the technician's work, and a new start
// begins empty. Each value is written alone when it changes; the log, which
// grows, one entry at a time.

// How many log entries have been written, and the first that is still kept:
// the kept ones are always the newest.
let jurnalSoni = 0;
let jurnalBoshi = 0;
// Whether the log has said that its oldest lines are no longer kept, and
// whether it still has to.
let kesilganiAytildi = false;
let kesildi = false;
let jurnalYozilmoqda = false;

// Makes room by forgetting the oldest kept log entry; false when none is left.
function eskiYozuvniUnut() {
  if (jurnalBoshi >= jurnalSoni) return false;
  sessionStorage.removeItem('kelvor:jurnal:' + jurnalBoshi++);
  if (!kesilganiAytildi) kesilganiAytildi = kesildi = true;
  return true;
}

// Gives whether the value was written. The technician's fields and the
// results come before the log: when the storage is full, the oldest log
// entries give way, never a line in the middle.
function saqla(nom, qiymat) {
  const matn = JSON.stringify(qiymat);
  let yozildi = false;
  for (;;) {
    try {
      sessionStorage.setItem('kelvor:' + nom, matn);
      yozildi = true;
      break;
    } catch {
      if (!eskiYozuvniUnut()) break;
    }
  }
  kesilganiniAyt();
  return yozildi;
}

// Once, after the write that first forgot a log entry.
function kesilganiniAyt() {
  if (!kesildi || jurnalYozilmoqda) return;
  kesildi = false;
  saqla('jurnal-kesildi', true);
  jurnal(
    "Sahifa xotirasi to'ldi: jurnalning eng eski qatorlari endi saqlanmaydi — sahifa qayta yuklansa, ular ko'rinmaydi. Kerak bo'lsa jurnalni «faylga saqlash» bilan saqlang.",
    'xato',
  );
}

function saqlangan(nom) {
  const matn = sessionStorage.getItem('kelvor:' + nom);
  return matn === null ? undefined : JSON.parse(matn);
}

function unut(nom) {
  sessionStorage.removeItem('kelvor:' + nom);
}

// The fields whose values are kept: the backup's, the APK path, the package
// list's kind and filter, the record's. No code or tool path among them.
const SAQLANADIGAN_MAYDONLAR = new Set([
  'zax-ildiz',
  'zax-nom',
  'apk-yol',
  'paket-tur',
  'paket-qidir',
  'y-mijoz',
  'y-telefon',
  'y-raqam',
  'y-model',
  'y-kafolat',
  'y-tekkan',
  'y-ish',
  'y-izoh',
  'y-papka',
]);

document.addEventListener('input', (ev) => {
  if (SAQLANADIGAN_MAYDONLAR.has(ev.target.id)) saqla('maydon:' + ev.target.id, ev.target.value);
});

// A value the page itself puts into a kept field.
function maydonniQoy(id, qiymat) {
  el(id).value = qiymat;
  saqla('maydon:' + id, qiymat);
}

function jurnalYozuvi(tur, matn) {
  const yozuv = document.createElement('span');
  yozuv.className = 'j-' + tur;
  yozuv.textContent = matn;
  el('jurnal').appendChild(yozuv);
}

function jurnal(matn, tur = 'info') {
  const yozuvMatni = `[${vaqtFormati.format(new Date())}] ${matn}\n`;
  jurnalYozuvi(tur, yozuvMatni);
  jurnalniPastgaTushir();
  jurnalYozilmoqda = true;
  // An entry that finds no room even alone leaves no older one before a gap.
  if (!saqla('jurnal:' + jurnalSoni, [tur, yozuvMatni])) jurnalBoshi = jurnalSoni + 1;
  saqla('jurnal-soni', ++jurnalSoni);
  jurnalYozilmoqda = false;
  kesilganiniAyt();
}

// Lower case, every run of other than a-z and 0-9 as one "-", none at the ends.
function slug(s) {
  return s.toLowerCase().replace(/[^a-z0-9]+/g, '-').replace(/^-/, '').replace(/-$/, '');
}

// The date in UTC, YYYY-MM-DD.
function bugunUtc(hozir = new Date()) {
  return hozir.toISOString().slice(0, 10);
}

// A note box; `ichi` is markup, so anything from outside must be escaped first.
function ogohHtml(rang, ichi) {
  return `<div class="ogoh ${rang}">${ichi}</div>`;
}

// A command's failure: its text as a red note in the tab's result area when
// there is one, and in the log after its prefix. Returns the text.
function buyruqXatosi(e, { joy = null, oldi = '' } = {}) {
  const x = xatoMatni(e);
  if (joy) joy.innerHTML = ogohHtml('qizil', esc(x));
  jurnal(oldi + x, 'xato');
  return x;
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

function serialniQoy(serial) {
  tanlanganSerial = serial;
  el('tanlangan').textContent = serial ? serial : "— yo'q —";
  for (const qator of el('qurilmalar-royxat').querySelectorAll('.qurilma')) {
    const bu = qator.dataset.serial === serial;
    qator.classList.toggle('tanlangan', bu);
    qator.setAttribute('aria-pressed', String(bu));
  }
  saqla('serial', serial);
}

// What the page read or made for the chosen device belongs to that device:
// choosing another one takes it off the page and out of what is kept, so
// that nothing of one car is acted on or written about as another's. The
// chosen APKs and the record's fields are the technician's, and stay.
function qurilmaNatijalariniTozala(eski, yangi) {
  const joylar = ['malumot-natija', 'zaxira-natija', 'apk-natija', 'paketlar-royxat'];
  const bor =
    oxirgiMalumot !== null || oxirgiZaxiraPapka !== '' || paketKeshSerial !== '' || joylar.some((id) => el(id).innerHTML !== '');
  if (!bor) return;
  // A name the page suggested from the old device's model is that device's too.
  if (oxirgiModel && el('zax-nom').value === zaxiraNomiTaklif()) maydonniQoy('zax-nom', '');
  oxirgiModel = '';
  oxirgiMalumot = null;
  unut('malumot');
  oxirgiZaxiraPapka = '';
  oxirgiZaxiraOk = false;
  el('btn-zax-och').disabled = true;
  unut('zaxira');
  paketKesh = [];
  paketKeshSerial = '';
  el('paket-soni').textContent = '';
  for (const id of joylar) el(id).replaceChildren();
  jurnal(
    `«${eski}» qurilmasidan o'qilgan ma'lumot, zaxira natijasi, APK natijalari va paketlar ro'yxati tozalandi — ular «${yangi}» ga tegishli emas.`,
    'info',
  );
}

function serialniTanla(serial) {
  const eski = tanlanganSerial;
  serialniQoy(serial);
  jurnal(`Tanlandi: ${serial}`, 'info');
  if (eski && eski !== serial) qurilmaNatijalariniTozala(eski, serial);
}

// An answer that came for a device other than the chosen one is not shown as
// the chosen device's: the log tells it under its own serial.
function tanlanganniki(serial, matn, tur) {
  if (serial === tanlanganSerial) return true;
  jurnal(`«${serial}» uchun javob (bu qurilma endi tanlanmagan, sahifaga qo'yilmadi): ${matn}`, tur);
  return false;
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
    buyruqXatosi(e, { oldi: 'Tanlash xatosi: ' });
    return null;
  }
}

async function papkaTanla(sarlavha, boshlangich) {
  try {
    return (await chaqir('papka_tanla', { sarlavha, boshlangich: boshlangich || '' })) ?? null;
  } catch (e) {
    buyruqXatosi(e, { oldi: 'Tanlash xatosi: ' });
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
  saqla('tab', nom);
}

for (const tab of document.querySelectorAll('.tab')) {
  tab.addEventListener('click', () => tabniOch(tab.dataset.tab));
}

el('btn-jurnal-tozala').addEventListener('click', () => {
  el('jurnal').textContent = '';
  jurnalPastda = true;
  jurnalTepasi = null;
  // The count goes first, and a removal needs no room: a full storage
  // still forgets the cleared entries.
  unut('jurnal-soni');
  for (let i = jurnalBoshi; i < jurnalSoni; ++i) unut('jurnal:' + i);
  jurnalSoni = jurnalBoshi = 0;
});

// An entry's top within the log's scrolled content.
function jurnalIchidaTepa(j, yozuv) {
  return yozuv.getBoundingClientRect().top - j.getBoundingClientRect().top - j.clientTop + j.scrollTop;
}

// The first entry that reaches below the top of the view.
function jurnalTepasidagi(j) {
  const yozuvlar = j.children;
  let past = 0;
  let yuqori = yozuvlar.length - 1;
  while (past < yuqori) {
    const orta = (past + yuqori) >> 1;
    const y = yozuvlar[orta];
    if (jurnalIchidaTepa(j, y) + y.getBoundingClientRect().height <= j.scrollTop) past = orta + 1;
    else yuqori = orta;
  }
  return yozuvlar[past] ?? null;
}

el('jurnal').addEventListener('scroll', (ev) => {
  const j = ev.currentTarget;
  jurnalPastda = j.scrollTop + j.clientHeight >= j.scrollHeight - 1;
  jurnalTepasi = jurnalPastda ? null : jurnalTepasidagi(j);
});

new ResizeObserver(() => {
  const j = el('jurnal');
  if (jurnalPastda) jurnalniPastgaTushir();
  else if (jurnalTepasi?.parentNode === j) j.scrollTop = jurnalIchidaTepa(j, jurnalTepasi);
}).observe(el('jurnal'));

// ---------------------------------------------------------------------------
// Start-up: runs once every handler below is registered.

// The work of the page whose process died, when this load follows one; on a
// new start nothing is kept and nothing changes. Calls that were running
// then are not made again: their answers come through oldinginiKorsat.
function holatniTikla() {
  jurnalSoni = saqlangan('jurnal-soni') ?? 0;
  kesilganiAytildi = saqlangan('jurnal-kesildi') ?? false;
  // Only the oldest entries are ever forgotten: the kept ones run to the end.
  jurnalBoshi = jurnalSoni;
  for (let i = jurnalSoni - 1; i >= 0 && sessionStorage.getItem('kelvor:jurnal:' + i) !== null; --i) jurnalBoshi = i;
  for (let i = jurnalBoshi; i < jurnalSoni; ++i) jurnalYozuvi(...saqlangan('jurnal:' + i));
  // Why the page was loaded again stands right after the dead page's lines.
  if (qaytaYuklandi) jurnal(qaytaYuklandi, 'xato');
  jurnalniPastgaTushir();
  for (const id of SAQLANADIGAN_MAYDONLAR) {
    const qiymat = saqlangan('maydon:' + id);
    if (qiymat !== undefined) el(id).value = qiymat;
  }
  apkYollari = saqlangan('apk') ?? [];
  apkRoyxatiniKorsat();
  const serial = saqlangan('serial');
  if (serial) serialniQoy(serial);
  const m = saqlangan('malumot');
  if (m) malumotniKorsat(m);
  const z = saqlangan('zaxira');
  if (z) zaxiraniKorsat(z);
  const tab = saqlangan('tab');
  if (tab) tabniOch(tab);
}

async function ishgaTushir() {
  holatniTikla();
  oldingilar(oldinginiKorsat);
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
    buyruqXatosi(e);
  }

  jurnal('Faqat xavfsiz va qaytariladigan amallar.', 'info');

  try {
    const ildiz = await chaqir('zaxira_ildizini_oq');
    // A root kept from before the page's process died is the one in use.
    if (ildiz && !el('zax-ildiz').value) maydonniQoy('zax-ildiz', ildiz);
  } catch {
    // Without a saved root the field simply stays empty.
  }

  await adbHolatiniTekshir();
  await vositaHolatiniTekshir('scrcpy', 'scrcpy');
  await qurilmalarniYangila();
}

document.addEventListener('DOMContentLoaded', ishgaTushir);

// ---------------------------------------------------------------------------
// Calls whose answers the page shows, also on the page loaded again after
// the process of the page that made them died. Each is a row of ISHLAR:
// the button it keeps disabled, its name for the log, the device it is for,
// what the page shows while it runs, and what it does with the answer or
// the failure.

const ISHLAR = {};

// Makes the call and shows its answer as its row says.
async function ishla(buyruq, args) {
  const ish = ISHLAR[buyruq];
  ish.boshla?.(args);
  let javob;
  try {
    javob = await chaqir(buyruq, args);
  } catch (e) {
    ish.xato(args, e);
    return;
  }
  ish.javob(args, javob);
}

// A call of the page that died: still running, or its answer. The window
// hands each answer over once; a running call is told of on every load.
function oldinginiKorsat(k) {
  const ish = ISHLAR[k.buyruq];
  if (!ish) return;
  const tugma = ish.tugma ? el(ish.tugma) : null;
  if (k.ishlamoqda) {
    if (ish.serial(k.args) === tanlanganSerial) ish.boshla?.(k.args);
    if (tugma) tugma.disabled = true;
    jurnal(
      `«${ish.nomi}» (${ish.serial(k.args)}) sahifa qayta yuklanganda hali ishlayotgan edi — qayta boshlamang, natijasi shu yerda ko'rinadi.`,
      'info',
    );
    return;
  }
  if (tugma) tugma.disabled = false;
  if (Object.hasOwn(k, 'xato')) ish.xato(k.args, k.xato);
  else ish.javob(k.args, k.javob);
}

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
    buyruqXatosi(e);
  }
}

// A tool's label and path part, for scrcpy and the emulator alike: `vosita`
// is the tool's bare name (and the prefix of its elements and status
// command), `nom` the label's word for it.
function vositaHolatiniKorsat(vosita, nom, h) {
  const yorliq = el(`${vosita}-holat`);
  if (h.topildi) {
    yorliq.textContent = `${nom} ✓ (${h.manba})`;
    yorliq.title = `${h.yol}\n${h.versiya}`;
    el(`${vosita}-sozlama`).hidden = true;
  } else {
    yorliq.textContent = `${nom} topilmadi`;
    el(`${vosita}-sozlama`).hidden = false;
    if (!el(`${vosita}-yol`).value && h.yol !== vosita) el(`${vosita}-yol`).value = h.yol;
  }
}

async function vositaHolatiniTekshir(vosita, nom) {
  try {
    vositaHolatiniKorsat(vosita, nom, await chaqir(`${vosita}_holati`));
  } catch (e) {
    buyruqXatosi(e);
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
      el('adb-manba').textContent = buyruqXatosi(e, { oldi: "ADB yo'li saqlanmadi: " });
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
      vositaHolatiniKorsat('scrcpy', 'scrcpy', h);
      jurnal(`scrcpy yo'li saqlandi: ${h.versiya}`, 'ok');
    } catch (e) {
      buyruqXatosi(e, { oldi: 'scrcpy saqlanmadi: ' });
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
    buyruqXatosi(e, { joy: royxat });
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
      const bu = q.serial === tanlanganSerial;
      const holat = q.holat === 'device' ? 'holat-device' : 'holat-boshqa';
      // A row is a button to the keyboard: Tab reaches it, Enter or Space chooses it.
      return (
        `<div class="qurilma${bu ? ' tanlangan' : ''}" data-serial="${esc(q.serial)}" ` +
        `tabindex="0" role="button" aria-pressed="${bu}">` +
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

el('qurilmalar-royxat').addEventListener('keydown', (ev) => {
  if (ev.key !== 'Enter' && ev.key !== ' ') return;
  if (!ev.target.matches('.qurilma')) return;
  // Space would scroll the panel.
  ev.preventDefault();
  serialniTanla(ev.target.dataset.serial);
});

el('btn-yangila').addEventListener('click', () => qurilmalarniYangila());

// -- 1 · Qurilmalar: screen

async function scrcpyOch(faqatKorish) {
  if (!serialTekshir()) return;
  try {
    jurnal(await chaqir('scrcpy_ishga_tushir', { serial: tanlanganSerial, faqatKorish }), 'ok');
  } catch (e) {
    buyruqXatosi(e);
    await vositaHolatiniTekshir('scrcpy', 'scrcpy');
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
    buyruqXatosi(e, { oldi: 'Surat xatosi: ' });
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
      buyruqXatosi(e, { oldi: 'Juftlash xatosi: ' });
    }
  }),
);

el('btn-ulanish').addEventListener('click', (ev) =>
  tugmaBilan(ev.currentTarget, async () => {
    let javob;
    try {
      javob = await chaqir('ulanish', { manzil: el('ulan-manzil').value });
    } catch (e) {
      buyruqXatosi(e, { oldi: 'Ulanish xatosi: ' });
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

function malumotniKorsat(m) {
  el('malumot-natija').innerHTML = malumotHtml(m);
  oxirgiModel = m.model;
  oxirgiMalumot = m;
  saqla('malumot', m);
}

ISHLAR.malumot = {
  tugma: 'btn-malumot',
  nomi: "Ma'lumotni o'qish",
  serial: (a) => a.serial,
  boshla() {
    el('malumot-natija').innerHTML = '';
  },
  javob(a, m) {
    const satr = `Ma'lumot o'qildi: ${m.model}, Android ${m.android}, ${m.build_sana}`;
    if (!tanlanganniki(a.serial, satr, 'ok')) return;
    malumotniKorsat(m);
    if (!el('zax-nom').value) maydonniQoy('zax-nom', zaxiraNomiTaklif());
    jurnal(satr, 'ok');
    for (const o of m.ogohlantirish) jurnal(`Ogohlantirish: ${o}`, 'xato');
  },
  xato(a, e) {
    if (tanlanganniki(a.serial, xatoMatni(e), 'xato')) buyruqXatosi(e, { joy: el('malumot-natija') });
  },
};

el('btn-malumot').addEventListener('click', (ev) => {
  if (!serialTekshir()) return;
  return tugmaBilan(ev.currentTarget, () => ishla('malumot', { serial: tanlanganSerial }));
});

// -- 4 · Zaxira

function zaxiraNomiTaklif() {
  return `${slug(oxirgiModel || 'qurilma')}-${bugunUtc()}`;
}

el('btn-zax-tanla').addEventListener('click', async () => {
  const papka = await papkaTanla('Zaxira ildizini tanlang', el('zax-ildiz').value);
  if (papka) maydonniQoy('zax-ildiz', papka);
});

el('btn-zax-nom').addEventListener('click', () => {
  maydonniQoy('zax-nom', zaxiraNomiTaklif());
});

function zaxiraHtml(z) {
  // A file that is not empty and still not good holds the device's error.
  const qatorlar = z.fayllar.map((f) => [
    esc(f.nom),
    f.ok ? `${f.bayt} bayt ✅` : f.bayt > 0 ? `${f.bayt} bayt 🔴 XATO` : `${f.bayt} bayt 🔴 BO'SH`,
  ]);
  return (
    ogohHtml(z.hammasi_ok ? 'yashil' : 'qizil', esc(z.xabar)) +
    `<div class="karta"><div class="izoh">${esc(z.papka)}</div>${jadvalHtml(qatorlar)}</div>`
  );
}

function zaxiraniKorsat(z) {
  el('zaxira-natija').innerHTML = zaxiraHtml(z);
  oxirgiZaxiraPapka = z.papka;
  oxirgiZaxiraOk = z.hammasi_ok;
  el('btn-zax-och').disabled = false;
  saqla('zaxira', z);
}

ISHLAR.zaxira = {
  tugma: 'btn-zaxira',
  nomi: 'Zaxira olish',
  serial: (a) => a.sorov.serial,
  boshla() {
    el('zaxira-natija').innerHTML = ogohHtml('sariq', 'Zaxira olinmoqda…');
  },
  javob(a, z) {
    const tur = z.hammasi_ok ? 'ok' : 'xato';
    if (!tanlanganniki(a.sorov.serial, `${z.xabar} (${z.papka})`, tur)) return;
    zaxiraniKorsat(z);
    jurnal(z.xabar, tur);
  },
  xato(a, e) {
    if (tanlanganniki(a.sorov.serial, xatoMatni(e), 'xato')) buyruqXatosi(e, { joy: el('zaxira-natija') });
  },
};

el('btn-zaxira').addEventListener('click', (ev) => {
  if (!serialTekshir()) return;
  const sorov = { serial: tanlanganSerial, ildiz: el('zax-ildiz').value, nom: el('zax-nom').value };
  return tugmaBilan(ev.currentTarget, () => ishla('zaxira', { sorov }));
});

el('btn-zax-och').addEventListener('click', async () => {
  if (!oxirgiZaxiraPapka) return;
  try {
    await chaqir('papkani_och', { yol: oxirgiZaxiraPapka });
  } catch (e) {
    buyruqXatosi(e);
  }
});

// ---------------------------------------------------------------------------
// Tabs 5 to 8

// Trims the Unicode White_Space characters, the same set the native side
// trims (String.prototype.trim differs: it keeps U+0085 and drops U+FEFF).
const BOSHLIQ = '[\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000]+';
const boshliqChetlari = new RegExp(`^${BOSHLIQ}|${BOSHLIQ}$`, 'g');
function kirp(s) {
  return s.replace(boshliqChetlari, '');
}

// -- 5 · APK

function apkRoyxatiniKorsat() {
  el('apk-royxat').textContent =
    apkYollari.length > 1 ? `${apkYollari.length} ta APK tanlandi — ketma-ket o'rnatiladi.` : '';
}

function apkYollariniQoy(yollar) {
  apkYollari = yollar;
  saqla('apk', yollar);
  maydonniQoy('apk-yol', yollar[0]);
  apkRoyxatiniKorsat();
}

function bittaApkniOl(yol) {
  apkYollariniQoy([yol]);
  jurnal(`APK tanlandi: ${yol}`, 'info');
}

el('btn-apk-tanla').addEventListener('click', async () => {
  const yol = await faylTanla('APK faylni tanlang', 'APK', ['apk']);
  if (yol) bittaApkniOl(yol);
});

el('btn-apk-kop').addEventListener('click', async () => {
  let yollar;
  try {
    yollar = await chaqir('fayllar_tanla', {
      sarlavha: 'APK fayllarni tanlang (bir nechta)',
      filtr: 'APK',
      kengaytmalar: ['apk'],
    });
  } catch (e) {
    buyruqXatosi(e);
    return;
  }
  if (yollar.length === 0) return;
  apkYollariniQoy(yollar);
  jurnal(`${yollar.length} ta APK tanlandi.`, 'info');
});

// Only the first APK of a drop is taken; folders and other files are ignored.
tingla('fayllar-tashlandi', (hodisa) => {
  const apk = (hodisa?.yollar ?? []).find((y) => y.toLowerCase().endsWith('.apk'));
  if (apk === undefined) return;
  bittaApkniOl(apk);
  tabniOch('apk');
});

const faylNomi = (yol) => yol.split(/[\\/]/).pop();

function apkNatijaHtml(natijalar) {
  const f = natijalar.filter((n) => !n.ok).length;
  const xulosa =
    f > 0
      ? ogohHtml('qizil', `🔴 ${natijalar.length - f} ta o'rnatildi, <b>${f} ta YIQILDI</b>.`)
      : ogohHtml('yashil', `✅ ${natijalar.length} ta APK o'rnatildi.`);
  const qatorlar = natijalar.map((n) => [esc(faylNomi(n.yol)), `${n.ok ? '✅' : '🔴'} ${esc(n.xabar)}`]);
  return xulosa + jadvalHtml(qatorlar);
}

ISHLAR.apklar_ornat = {
  tugma: 'btn-apk',
  nomi: "APK o'rnatish",
  serial: (a) => a.serial,
  boshla(a) {
    el('apk-natija').innerHTML = ogohHtml('sariq', `${a.yollar.length} ta APK o'rnatilmoqda…`);
  },
  javob(a, natijalar) {
    if (a.serial === tanlanganSerial) el('apk-natija').innerHTML = apkNatijaHtml(natijalar);
    for (const n of natijalar) {
      const satr = `APK ${faylNomi(n.yol)}: ${n.xabar}`;
      if (tanlanganniki(a.serial, satr, n.ok ? 'ok' : 'xato')) jurnal(satr, n.ok ? 'ok' : 'xato');
    }
  },
  xato(a, e) {
    if (tanlanganniki(a.serial, xatoMatni(e), 'xato')) buyruqXatosi(e, { joy: el('apk-natija'), oldi: 'APK xatosi: ' });
  },
};

el('btn-apk').addEventListener('click', (ev) => {
  if (!serialTekshir()) return;
  // Several chosen files are installed as chosen; a single one as the field now reads.
  const maydon = el('apk-yol').value;
  const yollar = apkYollari.length > 1 ? apkYollari : maydon ? [maydon] : [];
  if (yollar.length === 0) {
    jurnal('APK tanlanmagan.', 'xato');
    return;
  }
  return tugmaBilan(ev.currentTarget, () => ishla('apklar_ornat', { serial: tanlanganSerial, yollar }));
});

// -- 6 · Paketlar

const PAKET_CHEGARA = 400;

// The kind of the list held in paketKesh. Row buttons follow it rather than
// the selector, so a selector changed without a new load never offers an
// action that does not fit the rows.
let paketKeshTuri = el('paket-tur').value;

// Row elements, made once per package row and reused by every redraw, so a
// keystroke in the filter moves elements instead of parsing markup again.
// A row's button and device are fixed when it is made: the rows come from
// one load.
const paketQatorlari = new WeakMap();

function paketQatori(p) {
  let qator = paketQatorlari.get(p);
  if (qator) return qator;
  const belgi = p.zavodniki
    ? '<span class="holat-belgi holat-boshqa">🔴 zavodniki</span>'
    : '<span class="holat-belgi holat-device">🟡 o\'rnatilgan</span>';
  const amal = paketKeshTuri === 'yashirin' ? 'tiklash' : p.zavodniki ? 'yashirish' : "o'chirish";
  qator = document.createElement('div');
  qator.className = 'qurilma';
  qator.innerHTML =
    `<div><div class="serial">${esc(p.nom)}</div><div class="tavsif">${p.yol ? esc(p.yol) : '—'}</div></div>` +
    `<span class="qurilma-ong">${belgi}<button type="button" class="kichik">${amal}</button></span>`;
  const tugma = qator.querySelector('button');
  const serial = paketKeshSerial;
  tugma.addEventListener('click', () =>
    amal === 'tiklash' ? paketniTikla(p, serial, tugma) : paketniOchir(p, serial, tugma),
  );
  paketQatorlari.set(p, qator);
  return qator;
}

function paketlarniChiz() {
  const qidiruv = kirp(el('paket-qidir').value).toLowerCase();
  const mos = paketKesh.filter((p) => p.nom.toLowerCase().includes(qidiruv));
  el('paket-soni').textContent = `${mos.length} / ${paketKesh.length}`;
  const qatorlar = mos.slice(0, PAKET_CHEGARA).map(paketQatori);
  if (mos.length > PAKET_CHEGARA) {
    const qoldi = document.createElement('p');
    qoldi.className = 'izoh';
    qoldi.textContent = `… yana ${mos.length - PAKET_CHEGARA} ta. Qidiruv bilan toraytiring.`;
    qatorlar.push(qoldi);
  }
  el('paketlar-royxat').replaceChildren(...qatorlar);
}

el('paket-qidir').addEventListener('input', paketlarniChiz);

ISHLAR.paketlar = {
  tugma: 'btn-paketlar',
  nomi: "Paketlar ro'yxati",
  serial: (a) => a.serial,
  javob(a, qatorlar) {
    const satr = `${qatorlar.length} ta paket yuklandi.`;
    if (!tanlanganniki(a.serial, satr, 'ok')) return;
    paketKesh = qatorlar;
    paketKeshTuri = a.tur;
    paketKeshSerial = a.serial;
    paketlarniChiz();
    jurnal(satr, 'ok');
    if (a.tur === 'yashirin' && qatorlar.length > 0) {
      jurnal(`🔴 ${qatorlar.length} ta paket yashirilgan — mashinaga AVVAL KIMDIR TEKKAN bo'lishi mumkin.`, 'xato');
    }
  },
  xato(a, e) {
    if (tanlanganniki(a.serial, xatoMatni(e), 'xato')) buyruqXatosi(e, { joy: el('paketlar-royxat') });
  },
};

el('btn-paketlar').addEventListener('click', (ev) => {
  if (!serialTekshir()) return;
  return tugmaBilan(ev.currentTarget, () => ishla('paketlar', { serial: tanlanganSerial, tur: el('paket-tur').value }));
});

// A row action's answer: the row leaves the list of its own device.
function paketAmaliJavobi(a, satr) {
  if (!tanlanganniki(a.serial, satr, 'ok')) return;
  jurnal(satr, 'ok');
  if (paketKeshSerial !== a.serial) return;
  paketKesh = paketKesh.filter((p) => p.nom !== a.paket);
  paketlarniChiz();
}

function paketAmaliXatosi(a, e) {
  if (tanlanganniki(a.serial, xatoMatni(e), 'xato')) buyruqXatosi(e);
}

ISHLAR.paket_ochir = {
  nomi: "Paketni o'chirish",
  serial: (a) => a.serial,
  javob: (a, javob) => paketAmaliJavobi(a, `${a.zavodniki ? 'Yashirildi' : "O'chirildi"} «${a.paket}»: ${javob}`),
  xato: paketAmaliXatosi,
};

ISHLAR.paket_tikla = {
  nomi: 'Paketni tiklash',
  serial: (a) => a.serial,
  javob: (a, javob) => paketAmaliJavobi(a, `Tiklandi «${a.paket}»: ${javob}`),
  xato: paketAmaliXatosi,
};

function ochirishSavoli(p) {
  if (p.zavodniki) {
    return {
      sarlavha: '🔴 ZAVOD paketini yashirish',
      matn: [
        `🔴 «${p.nom}» — ZAVOD paketi.`,
        '',
        `Yo'l: ${p.yol}`,
        '',
        'APK /system da QOLADI, faqat foydalanuvchidan yashiriladi (pm uninstall --user 0).',
        `🔁 "Yashirilgan (-d)" ro'yxatidan «tiklash» bilan qaytariladi.`,
        '',
        "⚠️ LEKIN: bu paket mashinaning biror funksiyasiga kerak bo'lsa (klimat, kamera, radio, zaryadlash ekrani) — o'sha funksiya ishlamay qoladi.",
        '',
        'Davom etilsinmi?',
      ].join('\n'),
    };
  }
  return {
    sarlavha: "Paketni o'chirish",
    matn: [
      `«${p.nom}» o'chirilsinmi?`,
      '',
      `Yo'l: ${p.yol}`,
      '',
      "🟡 APK qayta o'rnatilishi mumkin, lekin ilova ma'lumotlari yo'qoladi.",
    ].join('\n'),
  };
}

// Runs a row action on the device the list was read from; on success the
// row leaves the cache and the list. A question answered after another
// device was chosen acts on neither.
async function paketAmali(tugma, p, serial, buyruq, args = {}) {
  if (serial !== tanlanganSerial) {
    jurnal(`«${p.nom}» «${serial}» ro'yxatidan, hozir esa «${tanlanganSerial}» tanlangan — amal bajarilmadi.`, 'xato');
    return;
  }
  await tugmaBilan(tugma, () => ishla(buyruq, { serial, paket: p.nom, ...args }));
}

function paketniTikla(p, serial, tugma) {
  return paketAmali(tugma, p, serial, 'paket_tikla');
}

async function paketniOchir(p, serial, tugma) {
  let ha;
  try {
    ha = await chaqir('tasdiqla', ochirishSavoli(p));
  } catch {
    return; // a question that could not be asked is a No
  }
  if (ha !== true) return;
  await paketAmali(tugma, p, serial, 'paket_ochir', { zavodniki: p.zavodniki });
}

// -- 8 · Emulyator

async function emulatorIshgaTushir(avd, tozalash) {
  if (tozalash) {
    const matn = [
      `«${avd}» ZAVOD HOLATIGA qaytarilsinmi?`,
      '',
      "Ichidagi hamma narsa — o'rnatilgan ilovalar, sozlamalar, ma'lumot — o'chadi.",
      '',
      'Bu emulyator, shuning uchun xavfsiz: mashq uchun aynan shu kerak.',
    ].join('\n');
    let ha;
    try {
      ha = await chaqir('tasdiqla', { sarlavha: 'Emulyatorni tozalash', matn });
    } catch {
      return; // a question that could not be asked is a No
    }
    if (ha !== true) return;
  }
  try {
    jurnal(await chaqir('emulator_ishga_tushir', { avd, tozalash }), 'ok');
  } catch (e) {
    buyruqXatosi(e);
    await vositaHolatiniTekshir('emulator', 'emulyator');
  }
}

function avdQatori(avd) {
  const qator = document.createElement('div');
  qator.className = 'qurilma';
  qator.innerHTML =
    `<div><div class="serial">${esc(avd)}</div><div class="tavsif">virtual qurilma</div></div>` +
    '<div class="qurilma-ong"><button type="button" class="kichik">ishga tushirish</button>' +
    '<button type="button" class="kichik" title="-wipe-data: zavod holatiga qaytaradi">tozalab ishga tushirish</button></div>';
  const [oddiy, tozalab] = qator.querySelectorAll('button');
  oddiy.addEventListener('click', () => emulatorIshgaTushir(avd, false));
  tozalab.addEventListener('click', () => emulatorIshgaTushir(avd, true));
  return qator;
}

async function avdlarniYukla() {
  const royxat = el('avd-royxat');
  royxat.innerHTML = '';
  await vositaHolatiniTekshir('emulator', 'emulyator');
  let avdlar;
  try {
    avdlar = await chaqir('avd_royxati');
  } catch (e) {
    buyruqXatosi(e, { joy: royxat });
    return;
  }
  if (avdlar.length === 0) {
    royxat.innerHTML = ogohHtml(
      'sariq',
      '<b>AVD topilmadi.</b> Android Studio → Device Manager orqali yangi virtual qurilma yarating.',
    );
    return;
  }
  royxat.replaceChildren(...avdlar.map(avdQatori));
  jurnal(`${avdlar.length} ta AVD topildi.`, 'ok');
}

el('btn-avd-yangila').addEventListener('click', () => avdlarniYukla());

el('btn-emulator-tanla').addEventListener('click', async () => {
  const yol = await faylTanla('emulator.exe ni tanlang', 'emulator', ['exe']);
  if (yol) el('emulator-yol').value = yol;
});

el('btn-emulator-saqla').addEventListener('click', (ev) =>
  tugmaBilan(ev.currentTarget, async () => {
    let h;
    try {
      h = await chaqir('emulator_yolini_belgila', { yol: el('emulator-yol').value });
    } catch (e) {
      buyruqXatosi(e, { oldi: 'Emulyator saqlanmadi: ' });
      return;
    }
    vositaHolatiniKorsat('emulator', 'emulyator', h);
    jurnal(`Emulyator yo'li saqlandi: ${h.versiya}`, 'ok');
    await avdlarniYukla();
  }),
);

// -- 7 · Yozuv, and the log file

const jurnalMatni = () => el('jurnal').textContent;
const yokiChiziq = (id) => kirp(el(id).value) || '—';

function yozuvFayli(hozir) {
  const model = slug(kirp(el('y-model').value) || oxirgiModel || 'mashina');
  const raqam = (kirp(el('y-raqam').value) || 'raqamsiz').replace(/[^A-Za-z0-9]/g, '');
  return `${bugunUtc(hozir)}-${model}-${raqam}.md`;
}

function jurnalFayli() {
  return `jurnal-${new Date().toISOString().slice(0, 19).replace(/[:T]/g, '-')}.txt`;
}

function malumotQatorlari(m) {
  if (!m) {
    return ["🔴 **Ma'lumot o'qilmagan** — «3 · Ma'lumot» bo'limida o'qing va yozuvni qayta yarating.", ''];
  }
  const q = [
    '| | |',
    '|---|---|',
    `| Zavod kodi | \`${m.model}\` |`,
    `| Android | ${m.android} |`,
    `| Build ID | \`${m.build_id}\` |`,
    `| **Build sanasi** | **${m.build_sana}** |`,
    `| Til / region | \`${m.locale}\` |`,
    `| Tizim paketlari (-s) | ${m.tizim_paket} |`,
    `| Keyin o'rnatilgan (-3) | ${m.uchinchi_paket} |`,
    `| Yashirilgan (-d) | ${m.yashirin_paket} |`,
    '',
  ];
  if (m.ogohlantirish.length > 0) {
    q.push('### ⚠️ Ogohlantirishlar', '', ...m.ogohlantirish.map((o) => `- ${o}`), '');
  }
  return q;
}

function zaxiraQatorlari() {
  if (!oxirgiZaxiraPapka) {
    return ["🔴 **ZAXIRA OLINMAGAN.** Doktrina: zaxirasiz hech narsa o'zgartirilmaydi.", ''];
  }
  return [
    `Papka: \`${oxirgiZaxiraPapka}\``,
    '',
    oxirgiZaxiraOk
      ? "✅ Barcha fayllar bo'sh emas — zaxira to'liq."
      : "🔴 **ZAXIRA TO'LIQ EMAS** — bo'sh fayl(lar) bor. Sabab aniqlanmaguncha davom etilmasin.",
    '',
  ];
}

// The record as the fields and the page state stand at `hozir`.
function yozuvMatni(hozir = new Date()) {
  const sana = bugunUtc(hozir);
  const ishlar = el('y-ish').value.split('\n').map(kirp).filter(Boolean);
  // The log's entries each end with their own line break, so it goes in whole.
  const jurnalQatorlari = jurnalMatni() ? [jurnalMatni().slice(0, -1)] : ['—'];
  const q = [
    `# Mashina yozuvi — ${sana}`,
    '',
    `> kelvor tomonidan avtomatik yaratildi (${sana} ${vaqtFormati.format(hozir)})`,
    '',
    '## Mijoz',
    '',
    '| | |',
    '|---|---|',
    `| Ism | ${yokiChiziq('y-mijoz')} |`,
    `| Telefon | ${yokiChiziq('y-telefon')} |`,
    `| Sana | ${sana} |`,
    '',
    '## Mashina',
    '',
    '| | |',
    '|---|---|',
    `| Savdo nomi | ${yokiChiziq('y-model')} |`,
    `| Davlat raqami | ${yokiChiziq('y-raqam')} |`,
    `| Kafolatda | ${el('y-kafolat').value} |`,
    `| ⚠️ Avval kimdir tekkanmi | ${el('y-tekkan').value} |`,
    '',
    "## Tizim ma'lumoti (o'qildi)",
    '',
    ...malumotQatorlari(oxirgiMalumot),
    '## Zaxira',
    '',
    ...zaxiraQatorlari(),
    '## Bajarilgan ishlar',
    '',
    ...(ishlar.length > 0 ? ishlar.map((s, i) => `${i + 1}. ${s}`) : ['—']),
    '',
    `**Izoh:** ${yokiChiziq('y-izoh')}`,
    '',
    '## Jurnal (amallar izi)',
    '',
    '```',
    ...jurnalQatorlari,
    '```',
    '',
    "## 💡 Nimani o'rgandim",
    '',
    '```',
    '',
    '```',
  ];
  return q.map((s) => s + '\n').join('');
}

el('btn-y-papka').addEventListener('click', async () => {
  const papka = await papkaTanla('Yozuvlar papkasini tanlang', el('y-papka').value);
  if (papka) maydonniQoy('y-papka', papka);
});

el('btn-yozuv').addEventListener('click', async () => {
  const papka = kirp(el('y-papka').value);
  if (!papka) {
    jurnal('Avval yozuv papkasini tanlang.', 'xato');
    return;
  }
  const natija = el('yozuv-natija');
  const hozir = new Date();
  try {
    const yol = await chaqir('matnni_saqla', { papka, fayl: yozuvFayli(hozir), matn: yozuvMatni(hozir) });
    natija.innerHTML = ogohHtml('yashil', `Saqlandi: ${esc(yol)}`);
    el('btn-yozuv-och').disabled = false;
    jurnal(`Mashina yozuvi saqlandi: ${yol}`, 'ok');
  } catch (e) {
    buyruqXatosi(e, { joy: natija });
  }
});

el('btn-yozuv-och').addEventListener('click', async () => {
  const yol = el('y-papka').value;
  if (!yol) return;
  try {
    await chaqir('papkani_och', { yol });
  } catch (e) {
    buyruqXatosi(e);
  }
});

el('btn-jurnal-saqla').addEventListener('click', async () => {
  const papka = await papkaTanla('Jurnalni qayerga saqlaymiz?', el('y-papka').value);
  if (!papka) return;
  try {
    const yol = await chaqir('matnni_saqla', { papka, fayl: jurnalFayli(), matn: jurnalMatni() });
    jurnal(`Jurnal saqlandi: ${yol}`, 'ok');
  } catch (e) {
    buyruqXatosi(e);
  }
});
