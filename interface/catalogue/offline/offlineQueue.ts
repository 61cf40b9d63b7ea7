// The register's item queues as the item dialogs' save path sees them: one object over the
// queue functions, so the dialogs never learn how drafts, edits and kept local ids are stored.
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { LocalItemState, OfflineItemQueue, SavedItem } from '../items/itemSave';
import { editQueuedItem, ItemNotOnRegisterError, queueItemEditOffline, queueNewItemOffline, type OfflineItemDeps } from './queueOffline';

export interface OfflineQueueDeps extends OfflineItemDeps {
  /** The cashier's cached token, sealed with the queued work so the sync pass can act for them. */
  token(cashierId: string): unknown;
}

export function offlineItemQueue(deps: OfflineQueueDeps): OfflineItemQueue {
  return {
    newItem: async (req) => (await queueNewItemOffline(deps, { ...req, token: deps.token(req.cashierId) })) as SavedItem,
    itemEdit: async (req) =>
      (await queueItemEditOffline(deps, {
        itemId: req.itemId,
        cashierId: req.cashierId,
        token: deps.token(req.cashierId),
        patch: { ...req.patch },
        base: { ...req.base },
      })) as SavedItem,
    async localItem(localId): Promise<LocalItemState> {
      const draft = await deps.queues.findNewItem(localId);
      if (draft?.status === 'pending') return { kind: 'pending', item: { ...draft.item, weightPlu: draft.item.weightPlu ?? undefined } };
      if (draft?.status === 'synced' && draft.serverId) return { kind: 'synced', serverId: draft.serverId };
      if (draft) return { kind: 'gone' };
      const kept = (await deps.queues.keptLocalIds())[localId];
      return kept ? { kind: 'synced', serverId: kept } : { kind: 'gone' };
    },
    async editPending(localId, patch) {
      try {
        const out = await editQueuedItem(deps, localId, { ...patch });
        return 'saved' in out ? (out.saved as SavedItem) : null;
      } catch (e) {
        if (e instanceof ItemNotOnRegisterError) return null;
        throw e;
      }
    },
    catalogueCopy: (id): CatalogItem | undefined => deps.catalogItems().find((i) => i._id === id),
  };
}
