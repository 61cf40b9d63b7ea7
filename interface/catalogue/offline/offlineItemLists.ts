// The three lists the register keeps in memory from its item queues: the pending drafts as
// catalogue entries, the pending edits, and the local ids the server has replaced. Queued work
// joins them at once (the cashier sells a new item the moment it is saved); they are read again
// from the store when the shop's scope is ready and after the sync pass changed a record.
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { ItemEdit } from '../../server/sync/syncEngine';
import { localIdMap, newItemAsCatalogItem, offlineCatalog, type QueuedDraft } from './itemRecords';
import type { ItemQueues } from './itemQueues';

export interface OfflineItemState {
  drafts: readonly QueuedDraft[];
  edits: readonly ItemEdit[];
  /** {local id: server id}: the synced drafts' and those kept beyond them. */
  localIds: Readonly<Record<string, string>>;
}

const EMPTY: OfflineItemState = { drafts: [], edits: [], localIds: {} };

export class OfflineItemLists {
  private s: OfflineItemState = EMPTY;
  private readonly listeners = new Set<(s: OfflineItemState) => void>();
  private loads = 0;

  constructor(private readonly queues: ItemQueues) {}

  get state(): OfflineItemState {
    return this.s;
  }

  /** The pending drafts as catalogue entries. */
  get pendingItems(): CatalogItem[] {
    return this.s.drafts.filter((d) => d.status === 'pending').map(newItemAsCatalogItem);
  }

  get pendingEdits(): ItemEdit[] {
    return this.s.edits.filter((e) => e.status === 'pending');
  }

  /** What the register sells from: the server catalogue with queued work laid over it. */
  catalog(serverItems: readonly CatalogItem[]): CatalogItem[] {
    return offlineCatalog(serverItems, this.s.drafts, this.s.edits);
  }

  subscribe(fn: (s: OfflineItemState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(s: OfflineItemState): void {
    this.s = s;
    for (const fn of this.listeners) fn(s);
  }

  /** Reads the queues again; a reload overtaken by a later one leaves its answer unused. */
  async reload(): Promise<OfflineItemState> {
    const mine = ++this.loads;
    const [drafts, edits, kept] = await Promise.all([this.queues.listNewItems(), this.queues.listItemEdits(), this.queues.keptLocalIds()]);
    if (mine === this.loads) this.set({ drafts, edits, localIds: { ...kept, ...localIdMap(drafts) } });
    return this.s;
  }

  /** No shop scope: nothing queued is shown. */
  clear(): void {
    this.loads++;
    this.set(EMPTY);
  }

  /** A draft just stored or rewritten. */
  putDraft(draft: QueuedDraft): void {
    const at = this.s.drafts.findIndex((d) => d.uuid === draft.uuid);
    const drafts = at >= 0 ? this.s.drafts.map((d, i) => (i === at ? draft : d)) : [...this.s.drafts, draft];
    this.set({ ...this.s, drafts });
  }

  /** An edit just queued. */
  addEdit(edit: ItemEdit): void {
    this.set({ ...this.s, edits: [...this.s.edits, edit] });
  }
}
