// The key-value entry of items made on the register, and its queues of new items and item edits.
import type { ItemEdit } from '../server/sync/syncEngine';
import type { QueuedDraft } from './offline/itemRecords';

declare module '../foundation/store/types' {
  interface KvSchema {
    /** Local item id → the server's id, kept past the drafts so a late record still names the item. */
    localItemIds: Record<string, string>;
  }
  interface RecordSchema {
    newItems: QueuedDraft;
    itemEdits: ItemEdit;
  }
}
