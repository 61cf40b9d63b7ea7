import { afterAll, bench, describe } from 'vitest';
import { launchApp, type App } from '../tests/e2e/harness';
import { benchCatalogItems } from '../tools/benchCatalog';
let app: App | undefined;
describe('exp', () => {
  afterAll(async () => { await app?.close(); });
  bench('exp', async () => {
    app = await launchApp();
    const text = JSON.stringify(benchCatalogItems(200_000));
    for (let round = 0; round < 3; round++) {
    const r = await app.page.evaluate(`(async (text) => {
      const items = (globalThis.exItems ??= JSON.parse(text));
      const out = {};
      let t = performance.now();
      const names = new Array(items.length);
      for (let k = 0; k < items.length; k++) names[k] = String(items[k].name ?? '');
      out.read = performance.now() - t;
      let total = 0; for (const s of names) total += s.length;
      t = performance.now();
      const units = new Uint16Array(total);
      out.alloc = performance.now() - t;
      t = performance.now();
      let at = 0;
      for (const s of names) for (let i = 0; i < s.length; i++) units[at++] = s.charCodeAt(i);
      out.copy = performance.now() - t;
      t = performance.now();
      const parts = [];
      for (let f = 0; f < items.length; f += 1366) {
        const ns = []; let len = 0; const ends = new Uint32Array(Math.min(1366, items.length - f));
        for (let k = f; k < Math.min(items.length, f + 1366); k++) { const s = String(items[k].name ?? ''); ns.push(s); ends[k - f] = len += s.length; }
        const u = new Uint16Array(len); let a = 0; for (const s of ns) for (let i = 0; i < s.length; i++) u[a++] = s.charCodeAt(i);
        parts.push({ units: u, ends });
      }
      out.slices = performance.now() - t;
      const mc = new MessageChannel();
      t = performance.now();
      for (const p of parts) mc.port2.postMessage({ slice: p }, [p.units.buffer, p.ends.buffer]);
      out.post = performance.now() - t;
      out.msgs = parts.length;
      return Object.fromEntries(Object.entries(out).map(([k, v]) => [k, Math.round(v)]));
    })(${JSON.stringify(round === 0 ? text : '')})`);
    console.log('JIT', JSON.stringify(r));
    }
  }, { iterations: 1, warmupIterations: 0, time: 0, warmupTime: 0 });
});
