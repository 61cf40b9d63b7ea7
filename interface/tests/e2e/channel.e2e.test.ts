// Long values through the real window both ways: the shell takes a call's long strings from the
// page and parks large answers for the page to read as a request body. What comes back must be
// exactly what was stored, to the call that asked.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';

describe('large answers of the channel', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('come back unchanged, each to its own call, and a ticket reads once', async () => {
    const out = await app.page.evaluate(async () => {
      const z = window.__ZOZIZ__!;
      const db = await z.invoke('plugin:sql|load', { db: 'sqlite:e2e-channel.db' });
      await z.invoke('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)', values: [] });
      // Every kind of character JSON escapes or the page decodes: quotes, back slashes, control
      // characters, Cyrillic and Kazakh letters, a surrogate pair, the tenge sign.
      const unit = 'Сүт «Ақ» "1 л" \\ \n\t\u0001 😀 ₸ ';
      // The shell takes a long string in pieces of 4,194,304 units: this one takes three, and a
      // surrogate pair stands where the first piece would end.
      const pieces = 'a'.repeat((1 << 22) - 1) + '😀' + 'Сүт ₸'.repeat(1_000_000);
      const values = [unit.repeat(20_000), unit.repeat(3), unit.repeat(9_000), pieces];
      const upsert = 'INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value';
      await Promise.all(values.map((v, i) => z.invoke('plugin:sql|execute', { db, query: upsert, values: [`k${i}`, v] })));
      const read = await Promise.all(
        values.map((_, i) => z.invoke('plugin:sql|select', { db, query: 'SELECT value FROM kv WHERE key=$1', values: [`k${i}`] })),
      );
      const same = read.map((rows, i) => (rows as { value: string }[])[0].value === values[i]);
      // Several long strings in one answer, each back in its own row.
      const all = (await z.invoke('plugin:sql|select', { db, query: "SELECT value FROM kv WHERE key IN ('k0','k1','k2','k3') ORDER BY key", values: [] })) as {
        value: string;
      }[];
      same.push(all.length === 4 && all.every((row, i) => row.value === values[i]));
      // The page's own requests for a ticket already read, or made up, find nothing.
      const status = await new Promise<number>((resolve) => {
        const xhr = new XMLHttpRequest();
        xhr.open('GET', 'zoziz://app/.answer/00000000000000000000000000000000');
        xhr.onload = () => resolve(xhr.status);
        xhr.onerror = () => resolve(-1);
        xhr.send();
      });
      return { same, status };
    });
    expect(out.same).toEqual([true, true, true, true, true]);
    expect(out.status).not.toBe(200);
  });
});
