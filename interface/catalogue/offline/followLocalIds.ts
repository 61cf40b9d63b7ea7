// Once the server has created an item that the register made under a local id, every record
// still waiting on the register that names the local id is rewritten to the server's id: unsent
// receipts, refunds and cart sessions, held carts and the open cart's snapshot. A row is written
// back only while it still reads as it did, so a cart resumed or a receipt sent meanwhile is not
// brought back by the rewrite.
import type { LocalStore, RecordOf } from '../../foundation/store/types';
import { OPEN_CART_KEY, type HeldCart } from '../../domain/heldCart';
import type { SaleReceipt } from '../../domain/saleRecords';
import { recordTime } from '../../foundation/store/types';
import { isoAt } from '../../foundation/values/clock';
import { isLocalItemId } from '../../server/sync/localIds';

export type FollowStore = Pick<LocalStore, 'listHeld' | 'putHeld' | 'getKV' | 'setKV' | 'listUnsynced' | 'putReceipt' | 'listRecords' | 'putRecord'>;

type Named = { itemId?: string };
/** What of a row can name an item: its lines, its removals and a held cart's session removals. */
type Row = { lines?: readonly Named[]; removals?: readonly Named[]; session?: { removals?: readonly Named[] } };

function renamedList(list: readonly Named[] | undefined, map: Readonly<Record<string, string>>): Named[] | undefined {
  if (!Array.isArray(list)) return undefined;
  let changed = false;
  const out = list.map((x) => {
    const to = x && isLocalItemId(x.itemId) ? map[x.itemId] : undefined;
    if (!to) return x;
    changed = true;
    return { ...x, itemId: to };
  });
  return changed ? out : undefined;
}

/** The row with its local item ids replaced (lines, removals, a held cart's session), or null when none is named. */
export function renameItemIds<R extends Row>(row: R, map: Readonly<Record<string, string>>): R | null {
  const lines = renamedList(row.lines, map);
  const removals = renamedList(row.removals, map);
  const sessionRemovals = renamedList(row.session?.removals, map);
  if (!lines && !removals && !sessionRemovals) return null;
  // Only item ids change: every other field of the row and of its entries is kept as it was.
  const out: Row = { ...row };
  if (lines) out.lines = lines;
  if (removals) out.removals = removals;
  if (sessionRemovals) out.session = { ...row.session, removals: sessionRemovals };
  return out as R;
}

interface RowSource<R> {
  list(): Promise<R[]>;
  key(row: R): string;
  write(row: R): Promise<void>;
}

async function follow<R extends Row>(source: RowSource<R>, map: Readonly<Record<string, string>>): Promise<number> {
  let written = 0;
  for (const row of await source.list()) {
    const next = renameItemIds(row, map);
    if (!next) continue;
    const seen = JSON.stringify(row);
    const now = (await source.list()).find((r) => source.key(r) === source.key(row));
    if (!now || JSON.stringify(now) !== seen) continue;
    await source.write(next);
    written++;
  }
  return written;
}

/** Rewrites every waiting record that names a replaced local id; answers how many were written. */
export async function followLocalIds(store: FollowStore, map: Readonly<Record<string, string>>, now: () => number): Promise<number> {
  if (Object.keys(map).length === 0) return 0;
  const records = <K extends 'refunds' | 'cartSessions'>(kind: K): RowSource<RecordOf<K>> => ({
    list: async () => (await store.listRecords(kind)).filter((r) => r.status !== 'synced'),
    key: (r) => r.uuid,
    write: (r) =>
      store.putRecord(
        kind,
        r.uuid,
        recordTime(r, () => isoAt(now())),
        r.status ?? 'pending',
        r,
      ),
  });
  let written = 0;
  written += await follow<SaleReceipt>({ list: () => store.listUnsynced<SaleReceipt>(), key: (r) => r.uuid, write: (r) => store.putReceipt(r) }, map);
  written += await follow(records('refunds'), map);
  written += await follow(records('cartSessions'), map);
  written += await follow<HeldCart>({ list: () => store.listHeld<HeldCart>(), key: (h) => h.id, write: (h) => store.putHeld(h) }, map);
  written += await follow<HeldCart>(
    {
      list: async () => {
        const open = await store.getKV(OPEN_CART_KEY);
        return open && typeof open === 'object' ? [open] : [];
      },
      key: () => OPEN_CART_KEY,
      write: (h) => store.setKV(OPEN_CART_KEY, h),
    },
    map,
  );
  return written;
}
