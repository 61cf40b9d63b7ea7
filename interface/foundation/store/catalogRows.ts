// The cached catalogue (key-value entry "catalog") in the SQLite store: its items in rows of a
// table of their own, the entry's other fields under its key with a note of which rows are its
// items. A large shop's catalogue as one value (a million items are hundreds of megabytes) is more
// than the bridge answers or SQLite takes at once; rows are read and written a run at a time, and
// a delta writes only the rows it changed.
//
// Rows carry a generation. A whole catalogue is written under a new one and the entry switched to
// it by one statement at the end, so a write cut short (a crash, a failed statement) leaves the
// previous catalogue whole and the rows it had written unread; the rows of other generations are
// deleted once the switch is made. A change (a delta) is one transaction.
import { RepeatedParts, type CatalogItem } from '../values/catalogItem';
import { DamagedEntryError } from './damagedEntry';
import type { SqlConnection, TransactionalConnection } from './sqlConnection';
import type { CatalogItemsChange } from './types';

export const CATALOG_KEY = 'catalog';

/** Items written, and rows deleted, by one statement. */
export const CATALOG_ROWS_AT_ONCE = 10_000;

/**
 * Rows read by one statement: few enough that the copies a run's parse leaves (its shared parts)
 * die in the script engine's young generation instead of lying among the items it keeps, which
 * held about 50 MB of a million-item catalogue's heap.
 */
export const CATALOG_ROWS_READ_AT_ONCE = 2_000;

/** The note that stands for the items under the entry's key: the generation of their rows. */
interface RowsNote {
  rows: number;
}

function rowsNote(v: unknown): RowsNote | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const keys = Object.keys(v);
  const rows = (v as { rows?: unknown }).rows;
  return keys.length === 1 && Number.isSafeInteger(rows) ? { rows: rows as number } : null;
}

/**
 * An element of a list given to json_each as the JSON text it was given in: an object or list is
 * written again by SQLite as it was (numbers keep their digits), anything else is taken from the
 * text by its path (a number as a value of SQL would lose digits).
 */
const ELEMENT_TEXT = "CASE WHEN type IN ('object','array') THEN value ELSE json -> fullkey END";
const ELEMENT_ID = "CASE type WHEN 'object' THEN json_extract(value, '$._id') END";

/** Rows for the items of a JSON list, after every row there is, in the list's order. */
const insertRows = (list: string) =>
  `INSERT INTO catalog_items(seq, gen, id, data) SELECT (SELECT coalesce(max(seq), 0) FROM catalog_items) + 1 + key, $1, ${ELEMENT_ID}, ${ELEMENT_TEXT} FROM ${list}`;

export const CATALOG_SQL = {
  head: 'SELECT value FROM kv WHERE key = $1',
  setHead: 'INSERT INTO kv(key,value) VALUES($1,$2) ON CONFLICT(key) DO UPDATE SET value=excluded.value',
  delHead: 'DELETE FROM kv WHERE key = $1',
  /** What the stored entry's items are: a list (the entry whole, as older versions kept it), a note, or nothing. */
  itemsKind: "SELECT json_type(value, '$.items') AS kind FROM kv WHERE key = $1 AND json_valid(value)",
  nextGen: 'SELECT coalesce(max(gen), 0) + 1 AS gen FROM catalog_items',
  /**
   * A run of a generation's rows after a given one, in order: how many, the last, and their texts
   * each after its number, as one JSON list. (The number checks the order, which a concatenation
   * does not promise.) The generation is kept out of the index so that the rows are read along
   * their numbers. The brackets come with the text: joined on the page, a run of megabytes would be
   * copied once more before it is parsed, and that copy left for the collector.
   */
  readRun:
    "SELECT count(*) AS n, max(seq) AS last, '[' || group_concat(seq || ',' || data) || ']' AS text FROM (SELECT seq, data FROM catalog_items WHERE +gen = $1 AND seq > $2 ORDER BY seq LIMIT $3)",
  insertList: insertRows('json_each($2)'),
  /** The items of the entry as older versions kept it, under its key. */
  insertFromEntry: insertRows("json_each((SELECT value FROM kv WHERE key = $2), '$.items')"),
  /** The entry's items replaced by the note of generation $1. */
  noteEntry: "UPDATE kv SET value = json_set(json_remove(value, '$.items'), '$.items', json_object('rows', $1)) WHERE key = $2",
  /** Rows of other generations than $1, a run at a time, so that other statements get their turn. */
  dropOthers: 'DELETE FROM catalog_items WHERE seq IN (SELECT seq FROM catalog_items WHERE gen < $1 OR gen > $1 LIMIT $2)',
  dropAll: 'DELETE FROM catalog_items WHERE seq IN (SELECT seq FROM catalog_items LIMIT $1)',
  removeIds: 'DELETE FROM catalog_items WHERE gen = $1 AND id IN (SELECT value FROM json_each($2))',
  /** Of the rows of each id given, only the first stays. */
  keepFirst:
    'DELETE FROM catalog_items WHERE gen = $1 AND id IN (SELECT value FROM json_each($2)) AND seq > (SELECT min(c.seq) FROM catalog_items c WHERE c.gen = $1 AND c.id = catalog_items.id)',
  replaceIds: `UPDATE catalog_items SET data = p.data FROM (SELECT ${ELEMENT_ID} AS id, ${ELEMENT_TEXT} AS data FROM json_each($2)) AS p WHERE catalog_items.gen = $1 AND catalog_items.id = p.id`,
  /** The items of the list given whose id has no row, after every row there is. */
  appendMissing: `${insertRows('json_each($2)')} WHERE ${ELEMENT_ID} IS NULL OR NOT EXISTS (SELECT 1 FROM catalog_items c WHERE c.gen = $1 AND c.id = ${ELEMENT_ID})`,
} as const;

type Entry = Record<string, unknown>;
type RunAnswer = { n: number; last: number | null; text: string | null };

/** The catalogue entry over one store connection; its operations run one after another. */
export class CatalogRows {
  private chain: Promise<unknown> = Promise.resolve();

  constructor(private readonly db: TransactionalConnection) {}

  /** Operations on the entry never interleave: a read never meets rows a write is switching away from. */
  private inTurn<T>(op: () => Promise<T>): Promise<T> {
    const run = this.chain.then(op, op);
    this.chain = run.catch(() => undefined);
    return run;
  }

  /** The entry as it was written: the items in their order, the other fields as they were. */
  read(): Promise<Entry | null> {
    return this.inTurn(async () => {
      const head = await this.head();
      if (head === null) return null;
      const note = rowsNote(head.items);
      if (!note) return head.value as Entry;
      const { items: _note, ...rest } = head.value as Entry;
      return { items: await this.readRows(note.rows), ...rest };
    });
  }

  /** Writes the whole entry; its items in rows under a new generation when they are a list. */
  write(value: unknown): Promise<void> {
    return this.inTurn(() => this.writeWhole(value));
  }

  /** Writes the entry from its JSON text: the text as it stands, then its items moved into rows. */
  writeText(json: string): Promise<void> {
    return this.inTurn(async () => {
      await this.db.execute(CATALOG_SQL.setHead, [CATALOG_KEY, json]);
      await this.moveItemsToRows();
    });
  }

  /**
   * An entry kept whole (by an older version, or just written from text): its items go into rows
   * in one transaction. Anything else stays as it is.
   */
  migrate(): Promise<void> {
    return this.inTurn(() => this.moveItemsToRows());
  }

  /**
   * What a delta did to the items, row by row, with the other fields, in one transaction. An entry
   * not kept in rows (none yet, or written whole) is written whole instead.
   */
  change(change: CatalogItemsChange): Promise<void> {
    return this.inTurn(async () => {
      const note = rowsNote((await this.head())?.items);
      if (!note) return this.writeWhole({ items: change.items, ...change.head });
      const gen = note.rows;
      await this.db.transaction(async (tx: SqlConnection) => {
        if (change.removed.length > 0) await tx.execute(CATALOG_SQL.removeIds, [gen, JSON.stringify(change.removed)]);
        if (change.doubled.length > 0) await tx.execute(CATALOG_SQL.keepFirst, [gen, JSON.stringify(change.doubled)]);
        if (change.put.length > 0) {
          const put = JSON.stringify(change.put);
          await tx.execute(CATALOG_SQL.replaceIds, [gen, put]);
          await tx.execute(CATALOG_SQL.appendMissing, [gen, put]);
        }
        await tx.execute(CATALOG_SQL.setHead, [CATALOG_KEY, headText(change.head, gen)]);
      });
    });
  }

  /** Deletes the entry and every row of it. */
  delete(): Promise<void> {
    return this.inTurn(async () => {
      await this.db.execute(CATALOG_SQL.delHead, [CATALOG_KEY]);
      await this.dropRows(null);
    });
  }

  /** The stored entry parsed, and its items when it is an object; null when there is none. */
  private async head(): Promise<{ value: unknown; items: unknown } | null> {
    const rows = await this.db.select<{ value: string }>(CATALOG_SQL.head, [CATALOG_KEY]);
    if (rows.length === 0) return null;
    const value = parseEntry(rows[0].value);
    const items = value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Entry).items : undefined;
    return { value, items };
  }

  private async readRows(gen: number): Promise<unknown[]> {
    const items: unknown[] = [];
    const parts = new RepeatedParts();
    const run = (after: number) => this.db.select<RunAnswer>(CATALOG_SQL.readRun, [gen, after, CATALOG_ROWS_READ_AT_ONCE]);
    let next: Promise<RunAnswer[]> | null = run(0);
    while (next) {
      const answers: RunAnswer[] = await next;
      const answer: RunAnswer | undefined = answers[0];
      const n = Number(answer?.n ?? 0);
      if (!answer || n === 0 || answer.text === null) break;
      // The next run is asked for before this one is parsed, so the two overlap.
      next = n === CATALOG_ROWS_READ_AT_ONCE ? run(Number(answer.last)) : null;
      const from = items.length;
      takeRun(answer.text, n, items);
      parts.share(items as CatalogItem[], from);
    }
    parts.done(items as CatalogItem[]);
    return items;
  }

  private async writeWhole(value: unknown): Promise<void> {
    const entry = value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Entry) : null;
    if (!entry || !Array.isArray(entry.items)) {
      await this.db.execute(CATALOG_SQL.setHead, [CATALOG_KEY, JSON.stringify(value ?? null)]);
      await this.dropRows(null);
      return;
    }
    const { items, ...rest } = entry;
    const gen = await this.nextGen();
    for (let from = 0; from < items.length; from += CATALOG_ROWS_AT_ONCE) {
      const run = JSON.stringify(items.slice(from, from + CATALOG_ROWS_AT_ONCE));
      await this.db.execute(CATALOG_SQL.insertList, [gen, run]);
    }
    // The switch: until this statement the entry names the rows it had.
    await this.db.execute(CATALOG_SQL.setHead, [CATALOG_KEY, headText(rest, gen)]);
    await this.dropRows(gen);
  }

  private async moveItemsToRows(): Promise<void> {
    const [found] = await this.db.select<{ kind: string | null }>(CATALOG_SQL.itemsKind, [CATALOG_KEY]);
    if (found?.kind !== 'array') {
      // Not a list of items (a note already, no entry, or one that does not parse): no rows of its own.
      if (found?.kind !== 'object') await this.dropRows(null);
      return;
    }
    const gen = await this.nextGen();
    await this.db.transaction(async (tx) => {
      await tx.execute(CATALOG_SQL.insertFromEntry, [gen, CATALOG_KEY]);
      await tx.execute(CATALOG_SQL.noteEntry, [gen, CATALOG_KEY]);
    });
    await this.dropRows(gen);
  }

  private async nextGen(): Promise<number> {
    const [row] = await this.db.select<{ gen: number }>(CATALOG_SQL.nextGen);
    return Number(row?.gen ?? 1);
  }

  /** Rows not of generation `keep` (all of them for null), a run at a time. */
  private async dropRows(keep: number | null): Promise<void> {
    for (;;) {
      const [changed] =
        keep === null
          ? await this.db.execute(CATALOG_SQL.dropAll, [CATALOG_ROWS_AT_ONCE])
          : await this.db.execute(CATALOG_SQL.dropOthers, [keep, CATALOG_ROWS_AT_ONCE]);
      if (changed < CATALOG_ROWS_AT_ONCE) return;
    }
  }
}

function parseEntry(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    console.error(`[db] kv "${CATALOG_KEY}": значение не разобрано`);
    throw new DamagedEntryError(CATALOG_KEY);
  }
}

/** The entry's fields but its items, with the note of generation `gen` in their place, first as the items were. */
function headText(rest: Readonly<Entry>, gen: number): string {
  const { items: _items, ...fields } = rest;
  return JSON.stringify({ items: { rows: gen } satisfies RowsNote, ...fields });
}

/** The items of one run (a list of `n` rows, each number then text), added to `into` in the rows' order. */
export function takeRun(text: string, n: number, into: unknown[]): void {
  let flat: unknown;
  try {
    flat = JSON.parse(text);
  } catch {
    console.error(`[db] kv "${CATALOG_KEY}": строки товаров не разобраны`);
    throw new DamagedEntryError(CATALOG_KEY);
  }
  if (!Array.isArray(flat) || flat.length !== 2 * n) throw new DamagedEntryError(CATALOG_KEY);
  let ordered = true;
  for (let i = 2; i < flat.length; i += 2) if ((flat[i] as number) <= (flat[i - 2] as number)) ordered = false;
  if (ordered) {
    for (let i = 1; i < flat.length; i += 2) into.push(flat[i]);
    return;
  }
  const pairs: [number, unknown][] = [];
  for (let i = 0; i < flat.length; i += 2) pairs.push([flat[i] as number, flat[i + 1]]);
  pairs.sort((a, b) => a[0] - b[0]);
  for (const [, item] of pairs) into.push(item);
}
