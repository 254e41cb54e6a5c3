// Injected at document start into the top frame of our own page. It holds
// the launch's key in its closure: only this script can make a call that the
// native side accepts, and only the native side, which knows the key too,
// can settle one.
(() => {
  "use strict";
  const kalit = "@KALIT@";
  const kanal = window.webkit.messageHandlers.kelvor;
  const postMessage = kanal.postMessage.bind(kanal);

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

  Object.defineProperty(window, "kelvorJavob", {
    value: javobBer,
    writable: false,
    configurable: false,
    enumerable: false,
  });
  Object.defineProperty(window, "kelvor", {
    value: Object.freeze({ chaqir, tingla }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
