// The page's window.kelvor is the window's own bridge script, over a stand-in
// for the window's message handler that checks the launch key.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openPage, REFUSED, Session, useBrowser } from './harness.mjs';

const browser = useBrowser();

const outcome = (h, buyruq, args) =>
  h.page.evaluate(
    ([b, a]) => window.kelvor.chaqir(b, a).then((javob) => ({ javob }), (xato) => ({ xato })),
    [buyruq, args],
  );

describe('bridge: the launch key', () => {
  const cases = [
    { name: "the session's key reaches kelvor-dispatch", bridgeKey: undefined, reaches: true },
    { name: 'another key is refused', bridgeKey: '0123456789abcdef0123456789abcdef', reaches: false },
    { name: 'a placeholder never filled in is refused', bridgeKey: '@KALIT@', reaches: false },
    { name: 'an empty key is refused', bridgeKey: '', reaches: false },
  ];
  for (const c of cases) {
    test(c.name, async (t) => {
      const h = await openPage(t, browser(), { bridgeKey: c.bridgeKey });
      await h.load();
      h.clearCalls();
      const got = await outcome(h, 'zaxira_ildizini_oq');
      if (c.reaches) {
        assert.deepEqual(h.calls(), [{ buyruq: 'zaxira_ildizini_oq', javob: '' }]);
        assert.deepEqual(got, { javob: '' });
      } else {
        assert.deepEqual(h.calls(), []);
        // The bridge hands the page the refusal's text, not an Error.
        assert.deepEqual(got, { xato: REFUSED });
      }
    });
  }
});

describe('bridge: one page', () => {
  let h;
  before(async () => {
    h = await Session.open(browser());
    await h.load();
  });
  after(() => h.close());

  test('window.kelvor is fixed and frozen', async () => {
    const shape = await h.page.evaluate(() => {
      const d = Object.getOwnPropertyDescriptor(window, 'kelvor');
      return { writable: d.writable, configurable: d.configurable, frozen: Object.isFrozen(d.value) };
    });
    assert.deepEqual(shape, { writable: false, configurable: false, frozen: true });
  });

  // Each payload is built in the page over a buffer of `buffer`; a view
  // sends only the bytes it shows.
  const payloads = [
    { name: 'a byte array', view: 'Uint8Array', buffer: [0, 255, 10], bytes: 'AP8K' },
    { name: 'a whole buffer', view: 'ArrayBuffer', buffer: [104, 105], bytes: 'aGk=' },
    { name: 'a view onto the middle of a buffer', view: 'DataView', buffer: [1, 2, 3, 4], at: [1, 2], bytes: 'AgM=' },
    { name: 'a byte array onto the end of a buffer', view: 'Uint8Array', buffer: [1, 2, 3], at: [2], bytes: 'Aw==' },
    { name: 'an empty byte array', view: 'Uint8Array', buffer: [], bytes: '' },
  ];
  for (const p of payloads) {
    test(`bytes from ${p.name} reach kelvor-dispatch as bytes`, async () => {
      const got = await h.page.evaluate(([view, buffer, at]) => {
        const b = new Uint8Array(buffer).buffer;
        const payload = view === 'ArrayBuffer' ? b : new globalThis[view](b, ...at);
        return window.kelvor.chaqir('malumot', payload).then((javob) => ({ javob }), (xato) => ({ xato }));
      }, [p.view, p.buffer, p.at ?? []]);
      const call = h.lastCall('malumot');
      assert.equal(call.bytes, p.bytes);
      assert.match(call.xato, /used a bytes payload$/);
      assert.deepEqual(got, { xato: call.xato });
    });
  }
});
