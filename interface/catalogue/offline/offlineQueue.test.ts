// The item dialogs' save path over the register's real queues (SQLite through the fake shell),
// with the server away: what was kept shows in the catalogue, and every local id answers its state.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openLocalStore } from '../../foundation/store';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { forgetVault } from '../../server/link/vault';
import { installFakeShell, type FakeShell } from '../../tests/fakeShell/fakeShell';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { saveItemEdit, saveNewItem, type ItemSaveDeps, type OfflineItemQueue } from '../items/itemSave';
import { ItemQueues } from './itemQueues';
import { OfflineItemLists } from './offlineItemLists';
import { offlineItemQueue } from './offlineQueue';

const BREAD: CatalogItem = { _id: 'i1', name: 'Нан', unit: 'шт', barcodes: ['4870000000017'], sellPrice: [{ tierCode: 'retail', value: 150 }] };
const AIRAN = { name: 'Айран', barcodes: ['4870000000024'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 400 }] };

let dataDir: string;
let shell: FakeShell;
let queues: ItemQueues;
let lists: OfflineItemLists;
let queue: OfflineItemQueue;
let deps: ItemSaveDeps;

beforeEach(async () => {
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-offline-queue-'));
  forgetVault();
  shell = installFakeShell({ dataDir, commands: fakeVaultCommands(fixedVaultKey('offline-queue')) });
  const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a), scope: { shopId: 'shop-1' } });
  let n = 0;
  queues = new ItemQueues({ store, now: () => Date.UTC(2026, 2, 1), uuid: () => `00000000-0000-4000-8000-${String(++n).padStart(12, '0')}` });
  lists = new OfflineItemLists(queues);
  await lists.reload();
  queue = offlineItemQueue({ queues, lists, catalogItems: () => lists.catalog([BREAD]), t: (k) => `«${k}»`, token: () => 'cashier-token' });
  const unused = () => Promise.reject(new Error('the server is away'));
  deps = {
    server: { getItem: unused, saveItem: unused, createItem: unused },
    online: () => false,
    withCashierProof: (call) => call(),
    isOfflineProofError: () => false,
    queueOffline: queue,
    notFoundText: () => 'нет товара',
  };
});
afterEach(() => {
  shell.dispose();
  rmSync(dataDir, { recursive: true, force: true });
});

describe('offline item queue', () => {
  it('keeps a new item, lets it be changed while pending, and sells it under its local id', async () => {
    const made = await saveNewItem(deps, { localId: 'local-a', cashierId: 'c1', item: AIRAN });
    expect(made).toMatchObject({ kind: 'savedOffline', item: { _id: 'local-a', name: 'Айран', queued: true } });
    expect(await queue.localItem('local-a')).toEqual({ kind: 'pending', item: expect.objectContaining({ name: 'Айран' }) });

    const edited = await saveItemEdit(deps, { itemId: 'local-a', cashierId: 'c1', patch: { name: 'Айран 1л' }, base: { name: 'Айран' } });
    expect(edited).toMatchObject({ kind: 'savedOffline', item: { _id: 'local-a', name: 'Айран 1л', queued: true } });
    expect(queue.catalogueCopy('local-a')?.name).toBe('Айран 1л');
    const [draft] = await queues.listNewItems();
    expect(draft).toMatchObject({ uuid: 'local-a', item: { name: 'Айран 1л' } });
    expect(draft.token).toBeDefined();
    expect(JSON.stringify(draft.token)).not.toContain('cashier-token');
  });

  it('queues a change of a server item and lays it over the catalogue', async () => {
    const out = await saveItemEdit(deps, {
      itemId: 'i1',
      cashierId: 'c1',
      patch: { sellPrice: [{ tierCode: 'retail', value: 170 }] },
      base: { sellPrice: BREAD.sellPrice },
    });
    expect(out).toMatchObject({ kind: 'savedOffline', item: { _id: 'i1', name: 'Нан', queued: true } });
    expect(queue.catalogueCopy('i1')?.sellPrice).toEqual([{ tierCode: 'retail', value: 170 }]);
    expect(lists.pendingEdits).toHaveLength(1);
    expect(queue.catalogueCopy('nope')).toBeUndefined();
  });

  it.each([
    ['a synced draft', 'synced', 'srv-1', { kind: 'synced', serverId: 'srv-1' }],
    ['a draft the server refused', 'error', undefined, { kind: 'gone' }],
    ['a local id kept after its draft was dropped', 'kept', 'srv-2', { kind: 'synced', serverId: 'srv-2' }],
    ['an unknown local id', 'none', undefined, { kind: 'gone' }],
  ] as const)('answers %s and merges no change into it', async (_name, status, serverId, state) => {
    if (status === 'kept') await queues.keepLocalIds({ 'local-b': serverId! });
    if (status === 'synced' || status === 'error') {
      await queue.newItem({ localId: 'local-b', cashierId: 'c1', item: AIRAN });
      await queues.updateNewItem('local-b', status === 'synced' ? { status, serverId } : { status, error: 'refused' });
    }
    expect(await queue.localItem('local-b')).toEqual(state);
    expect(await queue.editPending('local-b', { name: 'x' })).toBeNull();
    const out = await saveItemEdit(deps, { itemId: 'local-b', cashierId: 'c1', patch: { name: 'x' }, base: {} });
    if (state.kind === 'gone') expect(out).toEqual({ kind: 'rejected', error: new Error('нет товара') });
    else expect(out).toMatchObject({ kind: 'savedOffline', item: { _id: 'local-b', queued: true } });
  });
});
