// Figures of the shell as the page meets it: the channel with the SQL bridge, a 5 MB value
// through the key-value table, and a cold start to the first paint. Runs the real register.
import { afterAll, bench, describe } from 'vitest';
import { launchApp, type App } from '../tests/e2e/harness';

type Z = { __ZOZIZ__: { invoke(n: string, a?: unknown): Promise<unknown> } };
const db = 'sqlite:bench.db';
let app: App | undefined;

// Started on first use: bench files get no beforeAll of their own.
async function running(): Promise<App> {
  if (!app) {
    app = await launchApp();
    await app.page.evaluate(async (d) => {
      const z = (window as unknown as Z).__ZOZIZ__;
      await z.invoke('plugin:sql|load', { db: d });
      await z.invoke('plugin:sql|execute', { db: d, query: 'CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)', values: [] });
    }, db);
  }
  return app;
}

describe('through the page', () => {
  afterAll(() => app?.close());

  bench('SQL bridge round trip: one SELECT', async () => {
    await (
      await running()
    ).page.evaluate((d) => (window as unknown as Z).__ZOZIZ__.invoke('plugin:sql|select', { db: d, query: 'SELECT $1 AS x', values: [1] }), db);
  });

  bench(
    'SQL bridge round trip: 100 upserts, one call each',
    async () => {
      await (
        await running()
      ).page.evaluate(async (d) => {
        const z = (window as unknown as Z).__ZOZIZ__;
        for (let i = 0; i < 100; i++)
          await z.invoke('plugin:sql|execute', {
            db: d,
            query: 'INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value',
            values: [`k${i % 10}`, String(i)],
          });
      }, db);
    },
    { iterations: 10, time: 0 },
  );

  bench(
    '5 MB key-value text: set and get back',
    async () => {
      const ok = await (
        await running()
      ).page.evaluate(async (d) => {
        const z = (window as unknown as Z).__ZOZIZ__;
        const value = 'тенге₸'.repeat(5_000_000 / 'тенге₸'.length);
        await z.invoke('plugin:sql|execute', {
          db: d,
          query: 'INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value',
          values: ['catalog', value],
        });
        const rows = (await z.invoke('plugin:sql|select', { db: d, query: 'SELECT value FROM kv WHERE key=$1', values: ['catalog'] })) as { value: string }[];
        return rows[0].value.length === value.length;
      }, db);
      if (!ok) throw new Error('the value came back changed');
    },
    { iterations: 5, time: 0 },
  );
});

describe('process', () => {
  bench(
    'cold start to first paint',
    async () => {
      const started = performance.now();
      const cold = await launchApp();
      try {
        await cold.page.waitForFunction(() => performance.getEntriesByType('paint').length > 0);
        const paint = await cold.page.evaluate(() =>
          performance
            .getEntriesByType('paint')
            .map((p) => `${p.name}=${p.startTime.toFixed(0)}ms`)
            .join(' '),
        );
        console.log(`cold start: window ready after ${(performance.now() - started).toFixed(0)} ms; page ${paint}`);
      } finally {
        await cold.close();
      }
    },
    { iterations: 3, time: 0, warmupIterations: 0 },
  );
});
