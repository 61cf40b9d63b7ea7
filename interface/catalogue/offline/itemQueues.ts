// The two queues of item work kept on the register while the server is away: new items (drafts
// under a local id) and edits of existing items. Every read-modify-write of drafts, by the item
// dialogs and by the sync pass alike, runs on one chain, so a change made while a draft is being
// sent is either in the creation or found at settling, never lost.
import type { LocalStore } from '../../foundation/store/types';
import { DAY_MS, syncedKeepDays } from '../../foundation/store/types';
import { isoAt } from '../../foundation/values/clock';
import { sealedCredential, type Seal } from '../../server/link/sealedCredential';
import { LOCAL_ID_PREFIX } from '../../server/sync/localIds';
import type { ItemEdit } from '../../server/sync/syncEngine';
import { StepChain } from '../../server/shop/stepChain';
import type { NewItem, QueuedDraft } from './itemRecords';

/** Synced edits kept after an edit is queued, newest last. */
export const SYNCED_EDITS_KEPT = 50;

/**
 * The key-value entry of every local id the server has replaced ({local id: server id}). It
 * outlives the drafts: a record resent after its draft was dropped still finds its item.
 */
export const LOCAL_ITEM_IDS_KEY = 'localItemIds';

export type QueueStore = Pick<LocalStore, 'listRecords' | 'putRecord' | 'deleteRecords' | 'getKV' | 'setKV'>;

export interface ItemQueuesDeps {
  store: QueueStore;
  now(): number;
  uuid(): string;
  /** Seals a credential for storage; the default is the register's vault. */
  seal?: Seal;
}

export type DraftChanges = Partial<Omit<QueuedDraft, 'uuid' | 'at' | 'cashierId' | 'token' | 'shop'>>;

export type EditFields = Pick<ItemEdit, 'cashierId' | 'itemId' | 'name' | 'patch'> & { token?: unknown; base?: Record<string, unknown> };

function withoutToken<T extends { token?: unknown }>(r: T): T {
  const { token: _drop, ...rest } = r;
  return rest as T;
}

export class ItemQueues {
  private readonly chain = new StepChain();

  constructor(private readonly deps: ItemQueuesDeps) {}

  newLocalItemId(): string {
    return `${LOCAL_ID_PREFIX}${this.deps.uuid()}`;
  }

  listNewItems(): Promise<QueuedDraft[]> {
    return this.deps.store.listRecords('newItems');
  }

  async findNewItem(uuid: string): Promise<QueuedDraft | undefined> {
    return (await this.listNewItems()).find((d) => d.uuid === uuid);
  }

  putNewItem(draft: QueuedDraft): Promise<void> {
    return this.deps.store.putRecord('newItems', draft.uuid, draft.at, draft.status ?? 'pending', draft);
  }

  /** Runs one read-modify-write of drafts after every earlier one has ended. */
  withNewItemWrite<T>(step: () => Promise<T>): Promise<T> {
    return this.chain.run(step);
  }

  /** Stores a pending draft under the given local id, then drops synced drafts older than 30 days. */
  queueNewItem(cashierId: string, item: NewItem, token: unknown, uuid: string = this.newLocalItemId()): Promise<QueuedDraft> {
    return this.withNewItemWrite(async () => {
      const sealed = await sealedCredential(token, this.deps.seal);
      const draft: QueuedDraft = {
        uuid,
        at: isoAt(this.deps.now()),
        cashierId,
        ...(sealed === undefined ? {} : { token: sealed }),
        item: { ...item },
        status: 'pending',
      };
      await this.putNewItem(draft);
      const cutoff = this.deps.now() - syncedKeepDays * DAY_MS;
      const old = (await this.listNewItems()).filter((d) => d.status === 'synced' && Date.parse(d.at) < cutoff);
      if (old.length > 0) {
        await this.keepUnchained(Object.fromEntries(old.filter((d) => d.serverId).map((d) => [d.uuid, d.serverId!])));
        await this.deps.store.deleteRecords(
          'newItems',
          old.map((d) => d.uuid),
        );
      }
      return draft;
    });
  }

  /**
   * On the chain: writes the draft with the changes, its error set to theirs (so an earlier one is
   * cleared) and its token removed. Answers the draft as it was just before the write, or none.
   */
  updateNewItem(uuid: string, changes: DraftChanges): Promise<QueuedDraft | undefined> {
    return this.withNewItemWrite(async () => {
      const before = await this.findNewItem(uuid);
      if (!before) return undefined;
      const { error: _e, ...rest } = withoutToken(before);
      const next: QueuedDraft = { ...rest, ...changes } as QueuedDraft;
      if (changes.error === undefined) delete next.error;
      await this.putNewItem(next);
      return before;
    });
  }

  /** The local ids the server has replaced, as kept beyond the drafts. */
  async keptLocalIds(): Promise<Record<string, string>> {
    const kept = await this.deps.store.getKV(LOCAL_ITEM_IDS_KEY);
    if (!kept || typeof kept !== 'object' || Array.isArray(kept)) return {};
    const out: Record<string, string> = {};
    for (const [local, server] of Object.entries(kept)) if (typeof server === 'string' && server) out[local] = server;
    return out;
  }

  /** On the chain: adds pairs to the kept local ids. */
  keepLocalIds(pairs: Readonly<Record<string, string>>): Promise<void> {
    return this.withNewItemWrite(() => this.keepUnchained(pairs));
  }

  private async keepUnchained(pairs: Readonly<Record<string, string>>): Promise<void> {
    const kept = await this.keptLocalIds();
    if (Object.entries(pairs).every(([local, server]) => kept[local] === server)) return;
    await this.deps.store.setKV(LOCAL_ITEM_IDS_KEY, { ...kept, ...pairs });
  }

  listItemEdits(): Promise<ItemEdit[]> {
    return this.deps.store.listRecords('itemEdits');
  }

  putItemEdit(edit: ItemEdit): Promise<void> {
    return this.deps.store.putRecord('itemEdits', edit.uuid, edit.at, edit.status, edit);
  }

  /** Stores a pending edit, then keeps only the last 50 synced edits. */
  async queueItemEdit(fields: EditFields): Promise<ItemEdit> {
    const sealed = await sealedCredential(fields.token, this.deps.seal);
    const { token: _t, ...rest } = fields;
    const edit: ItemEdit = {
      ...rest,
      ...(sealed === undefined ? {} : { token: sealed }),
      uuid: this.deps.uuid(),
      at: isoAt(this.deps.now()),
      status: 'pending',
    };
    await this.putItemEdit(edit);
    const synced = (await this.listItemEdits()).filter((e) => e.status === 'synced');
    const drop = synced.slice(0, Math.max(0, synced.length - SYNCED_EDITS_KEPT));
    if (drop.length > 0)
      await this.deps.store.deleteRecords(
        'itemEdits',
        drop.map((e) => e.uuid),
      );
    return edit;
  }
}
