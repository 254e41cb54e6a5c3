// The page's window.kelvor is the window's own bridge script, over a stand-in
// for the window's message handler; which messages the window takes is
// tested against the window itself.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { openPage, Session, useBrowser, waitFor } from './harness.mjs';

const browser = useBrowser();

const outcome = (h, buyruq, args) =>
  h.page.evaluate(
    ([b, a]) => window.kelvor.chaqir(b, a).then((javob) => ({ javob }), (xato) => ({ xato })),
    [buyruq, args],
  );

test("bridge: a call reaches kelvor-dispatch and its answer settles the page's promise", async (t) => {
  const h = await openPage(t, browser());
  await h.load();
  h.clearCalls();
  const got = await outcome(h, 'zaxira_ildizini_oq');
  assert.deepEqual(h.calls(), [{ buyruq: 'zaxira_ildizini_oq', javob: '' }]);
  assert.deepEqual(got, { javob: '' });
});

describe('bridge: one page', () => {
  let h;
  before(async () => {
    h = await Session.open(browser());
    await h.load();
  });
  after(() => h.close());

  // The answer function is the page's, so a script of the page could call
  // it: without the launch's key it settles nothing, and it cannot be
  // replaced.
  test('an answer without the launch key settles no call', async () => {
    const held = h.hold('zaxira_ildizini_oq');
    await h.page.evaluate(() => {
      window.natija = [];
      window.kelvor.chaqir('zaxira_ildizini_oq').then((v) => natija.push(['javob', v]), (e) => natija.push(['xato', e]));
    });
    await held.arrived;
    const shape = await h.page.evaluate(() => {
      const id = window.__kelvorOxirgiId;
      for (const k of ['0123456789abcdef0123456789abcdef', '', '@KALIT@', undefined]) {
        window.kelvorJavob(k, id, '{"javob":"yolgon"}', '');
        window.kelvorJavob(k, id, 'yolgon', '1');
      }
      window.kelvorJavob = () => {};
      const d = Object.getOwnPropertyDescriptor(window, 'kelvorJavob');
      return { writable: d.writable, configurable: d.configurable, replaced: d.value.length === 0 };
    });
    assert.deepEqual(shape, { writable: false, configurable: false, replaced: false });
    assert.deepEqual(await h.page.evaluate(() => window.natija), []);
    held.release();
    await waitFor(() => h.page.evaluate(() => window.natija.length === 1));
    assert.deepEqual(await h.page.evaluate(() => window.natija), [['javob', '']]);
  });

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
