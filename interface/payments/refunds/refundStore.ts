// Refunds in the local store. A save prunes synced refunds older than the keeping time; a failed
// prune is left for the next save and never fails the refund that was just written.
import { DAY_MS, syncedKeepDays } from '../../foundation/store/types';
import type { LocalStore } from '../../foundation/store/types';
import type { Refund } from '../../domain/refundRecords';

export type RefundStoreBackend = Pick<LocalStore, 'listRecords' | 'putRecord' | 'deleteRecords'>;

export type Warn = (message: string, error: unknown) => void;

export function listRefunds(store: RefundStoreBackend): Promise<Refund[]> {
  return store.listRecords('refunds');
}

/** Writes the record as it is (the sync engine's status updates). */
export function putRefund(store: RefundStoreBackend, refund: Refund): Promise<void> {
  return store.putRecord('refunds', refund.uuid, refund.createdAt, refund.status, refund);
}

export async function saveRefund(store: RefundStoreBackend, refund: Refund, now: number, warn: Warn = (m, e) => console.warn(m, e)): Promise<void> {
  await putRefund(store, refund);
  try {
    const cutoff = now - syncedKeepDays * DAY_MS;
    const old = (await listRefunds(store)).filter((r) => r.status === 'synced' && Date.parse(r.createdAt) < cutoff).map((r) => r.uuid);
    if (old.length) await store.deleteRecords('refunds', old);
  } catch (e) {
    warn('[zoziz] refunds not pruned', e);
  }
}
