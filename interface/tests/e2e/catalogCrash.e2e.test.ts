// A register killed while it rewrites its cached catalogue: the database it leaves holds the
// previous catalogue or the new one, whole, never a mix or a broken value.
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { appDataFolder, launchApp, type App } from './harness';

const DB = 'sqlite:zoziz.db';
const UPSERT = 'INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value';

/** A catalogue-like value of about `mb` megabytes, told apart by `tag` in every item. */
function catalogue(tag: string, mb: number) {
  const items = Array.from({ length: Math.round(mb * 8000) }, (_, i) => ({
    _id: `${tag}${i}`,
    name: `Тауар ${tag} ${i}`,
    barcodes: [String(4870000000000 + i)],
  }));
  return { items, priceTiers: [], quickSections: [] };
}

const sizeOf = (file: string) => (existsSync(file) ? statSync(file).size : 0);

/** Polls the file system until `ready` holds (the write has reached the point to kill at). */
async function until(ready: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 120_000;
  while (!ready()) {
    if (Date.now() > deadline) throw new Error(`never reached: ${what}`);
    await new Promise((r) => setTimeout(r, 2));
  }
}

let dataDir: string | undefined;
let app: App | undefined;

afterEach(async () => {
  await app?.close().catch(() => undefined);
  app = undefined;
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
  dataDir = undefined;
});

describe('a register killed while it writes its cached catalogue', () => {
  // Both above the thousand pages (4 MB) from which the log is copied into the database file.
  const old = catalogue('a', 12);
  const next = catalogue('b', 24);

  // Points in the write, told by the files: its pages going into the log, or the log being
  // copied into the database file after the write was answered.
  it.each([
    ['while the new value goes into the log', 'log'],
    ['while the log is copied into the database file', 'copy'],
  ] as const)(
    '%s: the old catalogue or the new one, whole',
    async (_, point) => {
      dataDir = mkdtempSync(join(tmpdir(), 'zoziz-catalog-crash-'));
      app = await launchApp({ dataDir });
      const folder = appDataFolder(dataDir);
      const dbFile = join(folder, 'zoziz.db');
      await app.page.evaluate(
        async (db: string, upsert: string, value: string) => {
          const z = window.__ZOZIZ__!;
          await z.invoke('plugin:sql|load', { db });
          await z.invoke('plugin:sql|execute', { db, query: 'CREATE TABLE IF NOT EXISTS kv (key TEXT PRIMARY KEY, value TEXT NOT NULL)', values: [] });
          await z.invoke('plugin:sql|execute', { db, query: upsert, values: ['catalog', value] });
        },
        DB,
        UPSERT,
        JSON.stringify(old),
      );
      // The first value is in the database file before the second one starts.
      await until(() => sizeOf(dbFile) >= JSON.stringify(old).length, 'the first catalogue in the database file');
      const logBefore = sizeOf(`${dbFile}-wal`);
      const fileBefore = sizeOf(dbFile);
      const sent = app.page.evaluate(
        (db: string, upsert: string, value: string) => {
          void window.__ZOZIZ__!.invoke('plugin:sql|execute', { db, query: upsert, values: ['catalog', value] });
        },
        DB,
        UPSERT,
        JSON.stringify(next),
      );
      if (point === 'log') await until(() => sizeOf(`${dbFile}-wal`) > logBefore + (1 << 20), 'part of the new value in the log');
      else await until(() => sizeOf(dbFile) > fileBefore + (1 << 20), 'the log being copied');
      const running = app;
      app = undefined;
      running.proc.kill('SIGKILL');
      await running.exited;
      await running.browser.disconnect().catch(() => undefined);
      await sent.catch(() => undefined);

      const { default: Database } = await import('better-sqlite3');
      const db = new Database(dbFile);
      try {
        expect(db.pragma('integrity_check', { simple: true })).toBe('ok');
        const row = db.prepare('SELECT value FROM kv WHERE key=?').get('catalog') as { value: string };
        const kept = JSON.parse(row.value) as typeof old;
        expect([old.items.length, next.items.length]).toContain(kept.items.length);
        expect(kept).toEqual(kept.items.length === old.items.length ? old : next);
      } finally {
        db.close();
      }
    },
    240_000,
  );
});
