// What the sync pass does with a draft the server has answered for, on the drafts' write chain:
// the replaced local id is kept first (so a crash after it loses nothing), then the draft is
// settled, and a change made to the queued item while it was being sent becomes an edit of the
// server's item. Waiting records are then rewritten to the server's ids.
import type { DraftLedger, NewItemDraft } from '../../server/sync/syncEngine';
import { followLocalIds, type FollowStore } from './followLocalIds';
import { itemDiff } from './itemRecords';
import type { ItemQueues } from './itemQueues';

export interface DraftLedgerDeps {
  queues: ItemQueues;
  store: FollowStore;
  now(): number;
}

export function draftLedger(deps: DraftLedgerDeps): DraftLedger {
  const { queues } = deps;
  return {
    async settle(sent: NewItemDraft, serverId: string | undefined): Promise<void> {
      if (serverId) await queues.keepLocalIds({ [sent.uuid]: serverId });
      const before = await queues.updateNewItem(sent.uuid, { status: 'synced', serverId });
      if (!before) return;
      const change = itemDiff(sent.item, before.item);
      if (!change || !serverId) return;
      await queues.queueItemEdit({
        cashierId: before.cashierId,
        token: before.token,
        itemId: serverId,
        name: String(before.item.name ?? ''),
        patch: change.patch,
        base: change.base,
      });
    },
    async reject(draft: NewItemDraft, message: string): Promise<void> {
      await queues.updateNewItem(draft.uuid, { status: 'error', error: message });
    },
    keptLocalIds: () => queues.keptLocalIds(),
    async followLocalIds(map): Promise<void> {
      await followLocalIds(deps.store, map, deps.now);
    },
  };
}
