// The journal over a real SQLite store: matching and blocking rules, retention, the legacy entry,
// and the check-and-insert step that two flows cannot both pass.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { openRig } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import { isSealed } from '../../server/link/vault';
import {
  findAdoptableOp,
  findBlockingOp,
  findTerminalOp,
  LEGACY_TERM_OP_KEY,
  pruneTerminalOps,
  sameOperation,
  sameReceipt,
  TERM_OPS_KEY,
  TerminalJournal,
} from './journal';
import type { OpQuery, TerminalOp } from './journal';

const DAY = 86_400_000;
const NOW = Date.parse('2026-12-16T10:00:00Z');

function op(id: string, extra: Partial<TerminalOp> = {}): TerminalOp {
  return {
    id,
    kind: 'sale',
    amount: 5000,
    receiptUuid: 'r-1',
    terminalId: 't-1',
    terminalName: 'Kaspi',
    provider: 'kaspi',
    at: '2026-12-16T09:00:00.000Z',
    ...extra,
  };
}
const declinedAt = (iso: string) => ({ at: iso, cashierId: 'c', cashierName: 'C', byId: 'c', byName: 'C', via: 'self' });
const sale = (extra: Partial<OpQuery> = {}): OpQuery => ({ kind: 'sale', terminalId: 't-1', amount: 5000, receiptUuid: 'r-1', ...extra });

describe('matching', () => {
  it.each([
    { entry: 5000, asked: 5000, same: true },
    { entry: 5000, asked: 5000.004, same: true },
    { entry: 5000.004, asked: 5000, same: true },
    { entry: 5000, asked: 5001, same: false },
    { entry: 5000, asked: 4999.99, same: false },
  ])('amount $entry against $asked: same operation $same', ({ entry, asked, same }) => {
    expect(sameOperation(op('a', { amount: entry }), sale({ amount: asked }))).toBe(same);
  });

  it.each([
    { what: 'another terminal', entry: op('a', { terminalId: 't-2' }), same: false },
    { what: 'a refund', entry: op('a', { kind: 'refund' }), same: false },
    { what: 'a declined entry', entry: op('a', { declined: declinedAt('2026-12-16T09:30:00Z') }), same: false },
    { what: 'a done entry', entry: op('a', { done: { provider: 'kaspi', terminalName: 'Kaspi', method: 'card' } }), same: true },
  ])('$what is the same operation: $same', ({ entry, same }) => {
    expect(sameOperation(entry, sale())).toBe(same);
  });

  it.each([
    { what: 'sale, same uuid', entry: op('a'), q: sale(), same: true },
    { what: 'sale, other uuid', entry: op('a'), q: sale({ receiptUuid: 'r-2' }), same: false },
    { what: 'sale entry without uuid', entry: op('a', { receiptUuid: undefined }), q: sale(), same: false },
    {
      what: 'refund, uuids differ though numbers agree',
      entry: op('a', { kind: 'refund', receiptNo: 7 }),
      q: sale({ kind: 'refund', receiptUuid: 'r-2', receiptNo: 7 }),
      same: false,
    },
    {
      what: 'refund, numbers when a uuid is missing',
      entry: op('a', { kind: 'refund', receiptUuid: undefined, receiptNo: 7 }),
      q: sale({ kind: 'refund', receiptNo: 8 }),
      same: false,
    },
    {
      what: 'refund, nothing to compare',
      entry: op('a', { kind: 'refund', receiptUuid: undefined }),
      q: sale({ kind: 'refund', receiptUuid: undefined, receiptNo: 8 }),
      same: true,
    },
    { what: 'refund, no receipt given', entry: op('a', { kind: 'refund' }), q: { kind: 'refund' as const, terminalId: 't-1', amount: 5000 }, same: true },
  ])('same receipt, $what: $same', ({ entry, q, same }) => {
    expect(sameReceipt(entry, q)).toBe(same);
  });

  it('finds the newest own entry, the newest other receipt to adopt, and the first open blocker', () => {
    const list = [
      op('old-own', { done: { provider: 'kaspi', terminalName: 'Kaspi', method: 'card' } }),
      op('other-1', { receiptUuid: 'r-9' }),
      op('new-own'),
      op('other-2', { receiptUuid: 'r-8', amount: 5000.004 }),
    ];
    expect(findTerminalOp(list, sale())?.id).toBe('new-own');
    expect(findAdoptableOp(list, sale())?.id).toBe('other-2');
    expect(findBlockingOp(list)?.id).toBe('other-1');
    expect(findBlockingOp(list, 'other-1')?.id).toBe('new-own');
    expect(findAdoptableOp(list, sale({ amount: 5001 }))).toBeUndefined();
  });
});

describe('retention', () => {
  it('keeps open and done entries whatever their age, declined ones 30 days', () => {
    const list = [
      op('open', { at: '2025-01-01T00:00:00Z' }),
      op('done', { done: { provider: 'kaspi', terminalName: 'K', method: 'card' }, doneAt: '2026-12-01T00:00:00Z' }),
      op('declined-fresh', { declined: declinedAt(new Date(NOW - 29 * DAY).toISOString()) }),
      op('declined-old', { declined: declinedAt(new Date(NOW - 31 * DAY).toISOString()) }),
      op('resolved-fresh', { done: { provider: 'kaspi', terminalName: 'K', method: 'card' }, resolved: declinedAt(new Date(NOW - 29 * DAY).toISOString()) }),
      op('resolved-old', { done: { provider: 'kaspi', terminalName: 'K', method: 'card' }, resolved: declinedAt(new Date(NOW - 31 * DAY).toISOString()) }),
    ];
    expect(pruneTerminalOps(list, NOW).map((x) => x.id)).toEqual(['open', 'done', 'declined-fresh', 'resolved-fresh']);
  });

  it('drops the earliest-added of 51 declined entries', () => {
    const list = Array.from({ length: 51 }, (_, i) => op(`d${i}`, { declined: declinedAt(new Date(NOW - DAY + i).toISOString()) }));
    const kept = pruneTerminalOps([op('open'), ...list], NOW);
    expect(kept).toHaveLength(51);
    expect(kept.map((x) => x.id)).toEqual(['open', ...list.slice(1).map((x) => x.id)]);
  });
});

describe('journal on the store', () => {
  let rig: Rig;
  let journal: TerminalJournal;
  beforeEach(async () => {
    rig = await openRig();
    journal = new TerminalJournal(rig.store, rig.timers);
  });
  afterEach(() => rig.close());

  it('puts, updates with a done stamp once, declines and removes', async () => {
    await journal.putTerminalOp(op('a'));
    await journal.putTerminalOp(op('b'));
    await journal.putTerminalOp(op('a', { amount: 7000 }));
    expect((await journal.listTerminalOps()).map((x) => [x.id, x.amount])).toEqual([
      ['b', 5000],
      ['a', 7000],
    ]);
    const done = { provider: 'kaspi' as const, terminalName: 'Kaspi', method: 'card' as const, txId: 'tx' };
    await journal.updateTerminalOp('a', { done });
    rig.timers.advance(60_000);
    await journal.updateTerminalOp('a', { done: { ...done, slip: 'again' } });
    const a = (await journal.listTerminalOps()).find((x) => x.id === 'a')!;
    expect(a.doneAt).toBe(new Date(NOW).toISOString());
    expect(a.done?.slip).toBe('again');
    await journal.updateTerminalOp('nobody', { processId: 'p' });
    await journal.declineTerminalOp('b', declinedAt('2026-12-16T10:00:00Z'));
    expect(await journal.listUndeclinedTerminalOps()).toEqual([a]);
    await journal.removeTerminalOp('a');
    expect((await journal.listTerminalOps()).map((x) => x.id)).toEqual(['b']);
  });

  it('resolves only a done entry, which then neither shows, matches nor adopts', async () => {
    const done = { provider: 'kaspi' as const, terminalName: 'Kaspi', method: 'card' as const, txId: 'tx' };
    await journal.putTerminalOp(op('open'));
    await journal.putTerminalOp(op('done', { receiptUuid: 'r-0', done, doneAt: new Date(NOW).toISOString() }));
    await journal.resolveTerminalOp('open', declinedAt('2026-12-16T10:00:00Z'));
    await journal.resolveTerminalOp('done', declinedAt('2026-12-16T10:00:00Z'));
    const list = await journal.listTerminalOps();
    expect(list.map((x) => [x.id, !!x.resolved])).toEqual([
      ['open', false],
      ['done', true],
    ]);
    expect((await journal.listUndeclinedTerminalOps()).map((x) => x.id)).toEqual(['open']);
    expect(findAdoptableOp(list, sale({ receiptUuid: 'r-9' }), { nowMs: NOW })).toMatchObject({ id: 'open' });
    expect(findTerminalOp(list, sale({ receiptUuid: 'r-0' }))).toBeUndefined();
  });

  it('keeps the confirming person token of a manual result only sealed', async () => {
    await journal.putTerminalOp(op('a'));
    await journal.updateTerminalOp('a', { done: { provider: 'halyk', terminalName: 'H', method: 'card', manual: true, approvedToken: 'cashier-secret' } });
    const raw = await rig.store.getKV(TERM_OPS_KEY);
    expect(isSealed(raw![0].done!.approvedToken)).toBe(true);
    expect(JSON.stringify(raw)).not.toContain('cashier-secret');
  });

  it('merges a legacy single entry, replacing its namesake, and deletes it', async () => {
    await rig.store.setKV(TERM_OPS_KEY, [op('a'), op('b')]);
    await rig.store.setKV(LEGACY_TERM_OP_KEY, op('a', { amount: 9000 }));
    expect((await journal.listTerminalOps()).map((x) => [x.id, x.amount])).toEqual([
      ['b', 5000],
      ['a', 9000],
    ]);
    expect(await rig.store.getKV(LEGACY_TERM_OP_KEY)).toBeNull();
  });

  it('lets only one of two flows that start together store its entry', async () => {
    const [first, second] = await Promise.all([journal.begin(op('a')), journal.begin(op('b', { terminalId: 't-2', receiptUuid: 'r-2' }))]);
    expect(first).toEqual({ stored: op('a') });
    expect(second).toEqual({ blocked: op('a') });
    expect((await journal.listTerminalOps()).map((x) => x.id)).toEqual(['a']);
  });

  it('goes on after a failed step, and counts a failed read as an empty journal', async () => {
    const broken = new TerminalJournal(
      {
        getKV: async () => {
          throw new Error('disk');
        },
        setKV: async () => undefined,
        delKV: async () => undefined,
      },
      rig.timers,
    );
    expect(await broken.listTerminalOps()).toEqual([]);
    expect('failed' in (await broken.begin(op('a')))).toBe(true);
    await journal.putTerminalOp(op('x')).then(() => journal.putTerminalOp(op('y')));
    expect((await journal.listTerminalOps()).map((x) => x.id)).toEqual(['x', 'y']);
  });
});
