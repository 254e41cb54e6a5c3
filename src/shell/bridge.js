// Injected at document start into the top frame of our own page. It holds
// the launch's key in its closure: only this script can make a call that the
// native side accepts.
(() => {
  "use strict";
  const kalit = "@KALIT@";
  const kanal = window.webkit.messageHandlers.kelvor;
  const postMessage = kanal.postMessage.bind(kanal);

  // A Promise of the command's answer, rejected with its error text.
  const chaqir = (buyruq, args) => {
    const xabar = { kalit, buyruq };
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const b = args instanceof ArrayBuffer
        ? new Uint8Array(args)
        : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      xabar.baytlar = Array.from(b);
    } else if (args !== undefined) {
      xabar.args = args;
    }
    return postMessage(JSON.stringify(xabar)).then((matn) => {
      const javob = JSON.parse(matn);
      if (Object.prototype.hasOwnProperty.call(javob, "xato")) throw javob.xato;
      return javob.javob;
    }, (e) => {
      throw e instanceof Error ? e.message : e;
    });
  };

  // Calls ishlovchi with the payload of each event of that name.
  const tingla = (hodisa, ishlovchi) => {
    window.addEventListener("kelvor:" + hodisa, (e) => ishlovchi(e.detail));
  };

  Object.defineProperty(window, "kelvor", {
    value: Object.freeze({ chaqir, tingla }),
    writable: false,
    configurable: false,
    enumerable: true,
  });
})();
