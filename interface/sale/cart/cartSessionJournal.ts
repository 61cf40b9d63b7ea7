// Stored cart sessions (record kind "cartSessions"): written when a session with removals ends,
// read and re-written by the sync engine. Only the newest 50 synced ones are kept.
import type { LocalStore } from '../../foundation/store/types';
import type { CartSession } from '../../domain/saleRecords';

export const KEEP_SYNCED_SESSIONS = 50;
const KIND = 'cartSessions';

export type CartSessionStore = Pick<LocalStore, 'putRecord' | 'listRecords' | 'deleteRecords'>;

export class CartSessionJournal {
  constructor(
    private readonly store: CartSessionStore,
    private readonly keepSynced = KEEP_SYNCED_SESSIONS,
  ) {}

  /** Writes the session, then drops the oldest synced ones beyond the newest `keepSynced`. */
  async saveCartSession(session: CartSession): Promise<void> {
    await this.putCartSession(session);
    const synced = (await this.listCartSessions()).filter((s) => s.status === 'synced');
    const extra = synced.length - this.keepSynced;
    if (extra > 0)
      await this.store.deleteRecords(
        KIND,
        synced.slice(0, extra).map((s) => s.uuid),
      );
  }

  /** Writes the record as it is (the sync engine marks sessions with it). */
  putCartSession(session: CartSession): Promise<void> {
    return this.store.putRecord(KIND, session.uuid, session.endedAt, session.status, session);
  }

  /** In the order first written. */
  listCartSessions(): Promise<CartSession[]> {
    return this.store.listRecords(KIND);
  }
}
