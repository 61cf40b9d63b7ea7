// The refund of a card payment through the journal, against the simulators: only an explicit
// refusal clears the entry, a repeated refund of the same receipt resumes the earlier one, and a
// refund never adopts another receipt's entry.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { selfSignedTerminalKey } from '../../tests/terminalSim/certs';
import { Audit, startApp } from '../../tests/terminalSim/journalApp';
import type { App } from '../../tests/terminalSim/journalApp';
import { linkedKaspi, openRig } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import { HalykSim, KaspiSim } from '../../tests/terminalSim/simulators';
import type { SimFault } from '../../tests/terminalSim/simulators';
import type { TerminalResult } from '../../domain/saleRecords';
import type { TerminalConfig } from '../terminals/types';
import { readAccounts } from './accounting';

let rig: Rig;
let audit: Audit;
let app: App;
beforeEach(async () => {
  rig = await openRig();
  audit = new Audit();
  app = await startApp(rig, audit);
});
afterEach(() => rig.close());

type Provider = 'halyk' | 'kaspi';
const RECEIPT = { uuid: '33333333-3333-4333-8333-333333333333', no: 17 };

async function terminal(p: Provider): Promise<{ sim: HalykSim | KaspiSim; t: TerminalConfig; payment: TerminalResult }> {
  const id = p === 'halyk' ? 'H-1' : 'K-1';
  const sim = p === 'halyk' ? await rig.halyk('127.0.0.2', id) : await rig.kaspi('127.0.0.2', id, selfSignedTerminalKey());
  const t = p === 'halyk' ? await rig.saved(sim, { bankId: id }) : await linkedKaspi(rig, sim as KaspiSim, { bankId: id });
  audit.watch(sim, t);
  const payment: TerminalResult = { provider: p, terminalName: t.name, terminalId: id, method: 'card', txId: 'RRN-PAID-1', cardMask: '*1234' };
  return { sim, t, payment };
}

const refunds = () => rig.ledger.entries.filter((e) => e.kind === 'refund');

describe('terminal refund faults', () => {
  const CASES: { p: Provider; fault: SimFault; state: string; entry: 'removed' | 'open'; returned: number }[] = [
    { p: 'halyk', fault: 'decline', state: 'fail', entry: 'removed', returned: 0 },
    { p: 'halyk', fault: 'busy', state: 'fail', entry: 'removed', returned: 0 },
    { p: 'halyk', fault: 'silence', state: 'unknown', entry: 'open', returned: 1 },
    { p: 'halyk', fault: 'garbage', state: 'unknown', entry: 'open', returned: 1 },
    { p: 'halyk', fault: 'empty', state: 'unknown', entry: 'open', returned: 1 },
    { p: 'kaspi', fault: 'decline', state: 'fail', entry: 'removed', returned: 0 },
    { p: 'kaspi', fault: 'garbage', state: 'unknown', entry: 'open', returned: 0 },
    { p: 'kaspi', fault: 'emptyData', state: 'unknown', entry: 'open', returned: 0 },
  ];

  it.each(CASES)('$p, $fault on the refund → $state, entry $entry', async ({ p, fault, state, entry, returned }) => {
    const { sim, t, payment } = await terminal(p);
    sim.fault('refund', fault);
    const flow = app.refundFlow(t, payment, RECEIPT, 2000);
    await flow.start();
    expect(flow.state.s).toBe(state);
    const list = await app.journal.listTerminalOps();
    if (entry === 'removed') expect(list).toEqual([]);
    else expect(list).toMatchObject([{ kind: 'refund', amount: 2000, receiptUuid: RECEIPT.uuid, receiptNo: 17, terminalId: t.id }]);
    expect(refunds()).toHaveLength(returned);
    expect(await audit.violations(rig, app.store)).toEqual([]);
  });

  it.each(['halyk', 'kaspi'] as Provider[])('%s: a refund the terminal makes is stored once and leaves the journal empty', async (p) => {
    const { sim, t, payment } = await terminal(p);
    if (sim instanceof KaspiSim) sim.waitPolls = 0;
    const saved: TerminalResult[] = [];
    const flow = app.refundFlow(t, payment, RECEIPT, 2000, async (r) => (saved.push(r), await app.saveRefund(RECEIPT.uuid, r, 2000), true));
    await flow.start();
    expect(flow.state.s).toBe('ended');
    expect(saved).toEqual([expect.objectContaining({ provider: p, txId: refunds()[0].txId })]);
    expect(refunds()).toMatchObject([{ amount: 2000 }]);
    expect(await app.journal.listTerminalOps()).toEqual([]);
  });
});

describe('terminal refund recovery', () => {
  it('Kaspi silent after accepting the refund: the entry keeps its process id; reopening the refund resumes it, the recheck stores it', async () => {
    const { sim, t, payment } = await terminal('kaspi');
    sim.fault('status', 'silence');
    const first = app.refundFlow(t, payment, RECEIPT, 2000);
    sim.onHeld = () => first.stopWait();
    await first.start();
    expect(first.state).toMatchObject({ s: 'unknown', processId: expect.any(String) });
    const [open] = await app.journal.listTerminalOps();
    expect(open.processId).toBe((first.state as { processId: string }).processId);
    first.close();

    // The cashier closes the dialog and opens the same refund again.
    (sim as KaspiSim).waitPolls = 0;
    const stored: TerminalResult[] = [];
    const again = app.refundFlow(t, payment, RECEIPT, 2000.004, async (r) => (stored.push(r), await app.saveRefund(RECEIPT.uuid, r, 2000), true));
    await again.start();
    expect(again.state).toMatchObject({ s: 'unknown', resumed: open.at, processId: open.processId });
    expect(sim.calls('refund')).toBe(1);
    await again.recheck();
    expect(again.state.s).toBe('ended');
    // A refund keeps the payment's method and no card mask.
    expect(stored).toEqual([{ provider: 'kaspi', terminalName: t.name, terminalId: 'K-1', method: 'card', txId: refunds()[0].txId, slip: expect.any(String) }]);
    expect(refunds()).toHaveLength(1);
    expect(await app.journal.listTerminalOps()).toEqual([]);
  });

  it('a refund of the same amount for another receipt is blocked, never adopted; nothing reaches the terminal', async () => {
    const { sim, t, payment } = await terminal('halyk');
    sim.fault('refund', 'silence');
    await app.refundFlow(t, payment, RECEIPT, 2000).start();
    const other = app.refundFlow(t, payment, { uuid: '44444444-4444-4444-8444-444444444444', no: 18 }, 2000);
    await other.start();
    expect(other.state).toMatchObject({ s: 'blocked', entry: { receiptNo: 17 } });
    expect(sim.calls('refund')).toBe(1);
  });

  it('an open sale entry blocks a refund on any terminal', async () => {
    const { sim, t, payment } = await terminal('halyk');
    await app.journal.putTerminalOp({
      id: 'sale-1',
      kind: 'sale',
      amount: 900,
      receiptUuid: 'r-9',
      terminalId: 'elsewhere',
      terminalName: 'Kaspi',
      provider: 'kaspi',
      at: '2026-12-16T09:00:00Z',
    });
    const flow = app.refundFlow(t, payment, RECEIPT, 2000);
    await flow.start();
    expect(flow.state).toMatchObject({ s: 'blocked', entry: { id: 'sale-1' } });
    expect(sim.calls('refund')).toBe(0);
  });

  it('a refund the terminal made but that was not stored stays done; saving again needs no new refund', async () => {
    const { sim, t, payment } = await terminal('halyk');
    let ok = false;
    const stored: TerminalResult[] = [];
    const flow = app.refundFlow(t, payment, RECEIPT, 2000, async (r) => (stored.push(r), ok));
    await flow.start();
    expect(flow.state.s).toBe('saveFail');
    expect((await app.journal.listTerminalOps())[0].done).toMatchObject({ txId: refunds()[0].txId });
    ok = true;
    await flow.saveRetry();
    expect(flow.state.s).toBe('ended');
    expect(stored[1]).toEqual(stored[0]);
    expect(sim.calls('refund')).toBe(1);
  });

  it('a done refund entry that a stored refund accounts for is history, not a refund to resume', async () => {
    const { sim, t, payment } = await terminal('halyk');
    const flow = app.refundFlow(t, payment, RECEIPT, 2000, async () => false);
    await flow.start();
    const [done] = await app.journal.listTerminalOps();
    await app.saveRefund(RECEIPT.uuid, done.done!, 2000);
    expect((await readAccounts(app.store)).recordOf(done)).toBeDefined();
    const next = app.refundFlow(t, payment, RECEIPT, 2000);
    await next.start();
    expect(next.state.s).toBe('ended');
    expect(sim.calls('refund')).toBe(2);
  });
});

describe('manual refunds', () => {
  it('returned on the terminal by hand: stored with the payment terminal and method, no journal entry, no call', async () => {
    const { sim, t, payment } = await terminal('halyk');
    const stored: TerminalResult[] = [];
    const flow = app.refundFlow(t, { ...payment, method: 'qr' }, RECEIPT, 2000, async (r) => (stored.push(r), true));
    flow.manual('trQrManual');
    expect(flow.state).toEqual({ s: 'manual', reason: 'trQrManual' });
    await flow.manualDone();
    expect(flow.state.s).toBe('ended');
    expect(stored).toEqual([{ provider: 'halyk', terminalName: t.name, terminalId: 'H-1', method: 'qr', manual: true }]);
    expect(sim.requests).toHaveLength(0);
    expect(await app.journal.listTerminalOps()).toEqual([]);
  });

  it('confirmed by hand while unknown: the entry becomes done with the manual result, then goes once stored', async () => {
    const { sim, t, payment } = await terminal('halyk');
    sim.fault('refund', 'silence');
    const stored: TerminalResult[] = [];
    let ok = false;
    const flow = app.refundFlow(t, payment, RECEIPT, 2000, async (r) => (stored.push(r), ok));
    await flow.start();
    expect(flow.state.s).toBe('unknown');
    await flow.manualDone();
    expect(flow.state.s).toBe('saveFail');
    expect((await app.journal.listTerminalOps())[0].done).toMatchObject({ manual: true, method: 'card' });
    ok = true;
    await flow.saveRetry();
    expect(await app.journal.listTerminalOps()).toEqual([]);
    expect(refunds()).toHaveLength(1);
  });
});
