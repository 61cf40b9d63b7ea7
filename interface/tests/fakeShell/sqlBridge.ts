// The SQL bridge of the fake shell: a real SQLite (better-sqlite3) behind the same contract as the
// native bridge, so the store's logic tests run real SQL. Both sides pass the shared case file
// native/shell/testdata/sql_bridge_cases.json.
import Database from 'better-sqlite3';
import { join } from 'node:path';

type Row = Record<string, unknown>;

const PREFIX = 'sqlite:';
/** The longest name a Linux folder entry can have, less room for SQLite's "-journal" beside it. */
const MAX_FILE_NAME = 255 - 8;

export class FakeSqlBridge {
  private dbs = new Map<string, Database.Database>();
  constructor(private readonly dataDir: string) {}

  handles(name: string): boolean {
    return name.startsWith('plugin:sql|');
  }

  async call(name: string, args: Record<string, unknown>): Promise<unknown> {
    switch (name) {
      case 'plugin:sql|load':
        return this.load(String(args.db ?? ''));
      case 'plugin:sql|execute': {
        const stmt = this.prepare(args);
        const info = withParameters(() => stmt.run(bindings(args.values)));
        return [info.changes, Number(info.lastInsertRowid)];
      }
      case 'plugin:sql|select': {
        const stmt = this.prepare(args);
        if (!stmt.reader) {
          withParameters(() => stmt.run(bindings(args.values)));
          return [];
        }
        return withParameters(() => (stmt.all(bindings(args.values)) as Row[]).map(blobsAsBase64));
      }
      case 'plugin:sql|close': {
        const db = args.db === undefined || args.db === null ? undefined : String(args.db);
        for (const [key, handle] of [...this.dbs]) {
          if (db === undefined || key === db) {
            handle.close();
            this.dbs.delete(key);
          }
        }
        return true;
      }
      default:
        throw new Error(`Command ${name} not found`);
    }
  }

  closeAll(): void {
    for (const db of this.dbs.values()) db.close();
    this.dbs.clear();
  }

  private load(address: string): string {
    if (!address.startsWith(PREFIX)) throw new Error(`invalid database address: ${address}`);
    const file = address.slice(PREFIX.length);
    if (file.length > MAX_FILE_NAME || !/^[A-Za-z0-9._-]+\.db$/.test(file) || file.startsWith('.')) {
      throw new Error(`invalid database address: ${address}`);
    }
    if (!this.dbs.has(address)) {
      const db = new Database(join(this.dataDir, file));
      db.pragma('journal_mode = WAL');
      // The shell syncs every commit to the disk against a power cut; a test can only end the
      // process, which NORMAL survives in WAL mode, and a sync per commit would make every case
      // as slow as the busiest disk on the machine.
      db.pragma('synchronous = NORMAL');
      this.dbs.set(address, db);
    }
    return address;
  }

  private prepare(args: Record<string, unknown>) {
    const address = String(args.db ?? '');
    const db = this.dbs.get(address);
    if (!db) throw new Error(`database ${address} not loaded`);
    const query = String(args.query ?? '');
    if (/^\s*(attach|detach)\b/i.test(query) || /load_extension\s*\(/i.test(query)) {
      throw new Error('statement not allowed');
    }
    return db.prepare(query);
  }
}

/** Blobs travel as base64 text, as the native bridge answers them. */
function blobsAsBase64(row: Row): Row {
  const out: Row = {};
  for (const [k, v] of Object.entries(row)) out[k] = Buffer.isBuffer(v) ? v.toString('base64') : v;
  return out;
}

/** The native bridge's text for a parameter that was given no value. */
function withParameters<T>(run: () => T): T {
  try {
    return run();
  } catch (e) {
    const missing = /^Missing named parameter "(\d+)"/.exec((e as Error).message);
    if (missing) throw new Error(`missing value for parameter $${missing[1]}`);
    throw e;
  }
}

/** $1…$n are named parameters in SQLite: bind them by name; booleans as 0/1, objects as JSON. */
function bindings(values: unknown): Record<string, unknown> {
  const list = Array.isArray(values) ? values : [];
  const out: Record<string, unknown> = {};
  list.forEach((v, i) => {
    out[String(i + 1)] = toSql(v);
  });
  return out;
}

function toSql(v: unknown): unknown {
  if (v === undefined || v === null) return null;
  if (typeof v === 'boolean') return v ? 1 : 0;
  if (typeof v === 'number' || typeof v === 'string' || typeof v === 'bigint') return v;
  return JSON.stringify(v);
}
