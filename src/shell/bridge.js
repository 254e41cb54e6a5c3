// Injected at document start into the top frame of our own page. It holds
// the launch's key in its closure: only this script can make a call that the
// native side accepts, and only the native side, which knows the key too,
// can settle one.
(() => {
  "use strict";
  const kalit = "@KALIT@";
  // Why this load of the page follows the death of the page's process, or
  // null: the window bakes it into the script for that one load.
  const qaytaYuklandi = "@SABAB@";
  const kanal = window.webkit.messageHandlers.kelvor;
  const postMessage = kanal.postMessage.bind(kanal);
  const olindiKanal = window.webkit.messageHandlers.kelvorOlindi;
  const olindi = olindiKanal.postMessage.bind(olindiKanal);

  // Ids differ between loads of the page, so that an answer to a call of an
  // earlier load never settles a call of this one.
  const yuklash = Array.from(crypto.getRandomValues(new Uint32Array(2))).join("-");
  let oxirgi = 0;
  const kutilmoqda = new Map();

  // A Promise of the command's answer, rejected with its error text.
  const chaqir = (buyruq, args) => {
    const id = `${yuklash}:${++oxirgi}`;
    const tana = { buyruq };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const b = args instanceof ArrayBuffer
        ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      tana.baytlar = Array.from(b);
    } else if (args !== undefined) {
      tana.args = args;
    }
    return new Promise((resolve, reject) => {
      kutilmoqda.set(id, { resolve, reject });
      try {
        // The key and the id go ahead of the body, a line each, so that a
        // body the native side cannot read still names the call it rejects.
        postMessage(`${kalit}\n${id}\n${JSON.stringify(tana)}`);
      } catch (e) {
        kutilmoqda.delete(id);
        reject(e instanceof Error ? e.message : e);
      }
    }).then((javobMatni) => {
      const javob = JSON.parse(javobMatni);
      if (Object.prototype.hasOwnProperty.call(javob, "xato")) throw javob.xato;
      return javob.javob;
    });
  };

  // The native side's answer to call id: the answer line, or with rad set,
  // the refusal's text.
  const javobBer = (k, id, matn, rad) => {
    if (k !== kalit) return;
    const kutgan = kutilmoqda.get(id);
    if (!kutgan) return;
    kutilmoqda.delete(id);
    if (rad) kutgan.reject(matn);
    else kutgan.resolve(matn);
  };

  // Calls ishlovchi with the payload of each event of that name.
  const tingla = (hodisa, ishlovchi) => {
    window.addEventListener("kelvor:" + hodisa, (e) => ishlovchi(e.detail));
  };

  // Calls of an earlier document of the page (one whose process died, or
  // that another load replaced): the window keeps each answer until a page
  // acknowledges it. The ids already handed to a handler are kept in the
  // session's storage, which outlives the page's process: a death between
  // the handler and the acknowledgement must not show an answer twice.
  const OLINGANLAR = "kelvor-kopriq:olinganlar";
  const OLINGANLAR_SONI = 64;
  const olinganlar = () => {
    try {
      const v = JSON.parse(sessionStorage.getItem(OLINGANLAR) ?? "[]");
      return Array.isArray(v) ? v : [];
    } catch {
      return [];
    }
  };
  const olinganDeb = (id) => {
    try {
      const v = olinganlar().filter((x) => x !== id);
      v.push(id);
      sessionStorage.setItem(OLINGANLAR, JSON.stringify(v.slice(-OLINGANLAR_SONI)));
    } catch {
      // A full storage: the answer is still acknowledged.
    }
  };
  let oldingiIshlovchi = null;
  const oldingiNavbat = [];
  // A running call is told once per document.
  const ishlamoqdaAytilgan = new Set();

  const oldinginiTopshir = (m) => {
    const chaqiruv = { buyruq: m.buyruq, args: m.args };
    const javobli = Object.prototype.hasOwnProperty.call(m, "natija");
    if (javobli) {
      if (olinganlar().includes(m.id)) {
        olindi(`${kalit}\n${m.id}`);
        return;
      }
      const natija = m.natija ?? {};
      if (Object.prototype.hasOwnProperty.call(natija, "xato")) chaqiruv.xato = natija.xato;
      else chaqiruv.javob = natija.javob;
    } else {
      if (ishlamoqdaAytilgan.has(m.id)) return;
      ishlamoqdaAytilgan.add(m.id);
      chaqiruv.ishlamoqda = true;
    }
    try {
      oldingiIshlovchi(chaqiruv);
    } catch (e) {
      console.error("kelvor: the handler of an earlier call failed:", e);
    }
    if (javobli) {
      olinganDeb(m.id);
      olindi(`${kalit}\n${m.id}`);
    }
  };

  const oldingiBer = (k, matn) => {
    if (k !== kalit) return;
    let m;
    try {
      m = JSON.parse(matn);
    } catch {
      return;
    }
    if (!m || typeof m !== "object" || typeof m.id !== "string") return;
    if (oldingiIshlovchi) oldinginiTopshir(m);
    else oldingiNavbat.push(m);
  };

  // The page's handler of its earlier calls; those delivered before it is
  // registered wait for it.
  const oldingilar = (ishlovchi) => {
    if (typeof ishlovchi !== "function") throw new TypeError("oldingilar takes a function");
    oldingiIshlovchi = ishlovchi;
    for (const m of oldingiNavbat.splice(0)) oldinginiTopshir(m);
  };

  for (const [nom, value] of [
    ["kelvorJavob", javobBer],
    ["kelvorOldingi", oldingiBer],
  ]) {
    Object.defineProperty(window, nom, {
      value,
      writable: false,
      configurable: false,
      enumerable: false,
    });
  }
  Object.defineProperty(window, "kelvor", {
    value: Object.freeze({ chaqir, tingla, oldingilar, qaytaYuklandi }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
