// Every money operation against every terminal fault: the error kind the caller gets, and the
// simulator's ledger showing the driver never sent the money request twice.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { TerminalResult } from '../../domain/saleRecords';
import { openRig, REGISTER } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import type { HalykSim, KaspiSim, SimFault } from '../../tests/terminalSim/simulators';
import { TerminalError } from './types';
import type { TerminalConfig } from './types';

let rig: Rig;
beforeEach(async () => {
  rig = await openRig();
});
afterEach(() => rig.close());

type Outcome = { kind: TerminalError['kind']; message?: string; processId?: boolean } | 'ok';

async function outcome(p: Promise<TerminalResult>): Promise<Outcome> {
  try {
    await p;
    return 'ok';
  } catch (e) {
    if (!(e instanceof TerminalError)) throw e;
    return { kind: e.kind, message: e.message, processId: e.processId !== undefined };
  }
}

const PAID: Record<'halyk' | 'kaspi', TerminalResult> = {
  halyk: { provider: 'halyk', terminalName: 'Halyk', terminalId: 'H-1', method: 'card', txId: '123456789012' },
  kaspi: { provider: 'kaspi', terminalName: 'Kaspi', terminalId: 'K-1', method: 'card', txId: '998877' },
};

interface Op {
  name: string;
  provider: 'halyk' | 'kaspi';
  /** The simulator route the money request takes. */
  route: string;
  run(t: TerminalConfig, signal?: AbortSignal): Promise<TerminalResult>;
}

const OPS: Op[] = [
  { name: 'Halyk purchase', provider: 'halyk', route: 'purchase', run: (t, s) => rig.driver.startTerminalPayment(t, 5000, REGISTER, s) },
  { name: 'Halyk refund', provider: 'halyk', route: 'refund', run: (t, s) => rig.driver.startTerminalRefund(t, 5000, PAID.halyk, REGISTER, s) },
  { name: 'Kaspi purchase', provider: 'kaspi', route: 'payment', run: (t, s) => rig.driver.startTerminalPayment(t, 5000, REGISTER, s) },
  { name: 'Kaspi refund', provider: 'kaspi', route: 'refund', run: (t, s) => rig.driver.startTerminalRefund(t, 5000, PAID.kaspi, REGISTER, s) },
];

const unknown: Outcome = { kind: 'unknown', message: 'unknown', processId: false };

/** Faults of the money request itself; a lost answer after the request went out is never "not charged". */
const REQUEST_FAULTS: { fault: SimFault; halyk: Outcome; kaspi: Outcome }[] = [
  { fault: 'silence', halyk: unknown, kaspi: unknown },
  { fault: 'reset', halyk: unknown, kaspi: unknown },
  { fault: 'garbage', halyk: unknown, kaspi: unknown },
  { fault: 'empty', halyk: unknown, kaspi: unknown },
  {
    fault: 'busy',
    halyk: { kind: 'busy', message: 'Terminal busy', processId: false },
    kaspi: { kind: 'error', message: 'Terminal busy (3)', processId: false },
  },
  {
    fault: 'decline',
    halyk: { kind: 'error', message: 'Declined (5)', processId: false },
    kaspi: { kind: 'error', message: 'Wrong amount (3)', processId: false },
  },
  { fault: 'badRequest', halyk: { kind: 'error', message: 'no amount', processId: false }, kaspi: 'ok' },
  { fault: 'blocked', halyk: 'ok', kaspi: { kind: 'error', message: 'kaspiBlocked', processId: false } },
  { fault: 'auth', halyk: 'ok', kaspi: { kind: 'error', message: 'kaspiAuth', processId: false } },
  { fault: 'emptyData', halyk: 'ok', kaspi: { kind: 'unknown', message: 'Bad response', processId: false } },
];

async function terminalFor(op: Op): Promise<{ sim: HalykSim | KaspiSim; t: TerminalConfig }> {
  const sim = op.provider === 'halyk' ? await rig.halyk('127.0.0.2', 'H-1') : await rig.kaspi('127.0.0.2', 'K-1');
  return { sim, t: await rig.saved(sim, { bankId: sim.terminalId }) };
}

describe.each(OPS)('$name', (op) => {
  it.each(REQUEST_FAULTS)('meets $fault on the money request', async (row) => {
    const { sim, t } = await terminalFor(op);
    rig.ledger.tag = `receipt-${op.name}-${row.fault}`;
    sim.fault(op.route, row.fault);
    const got = await outcome(op.run(t));
    expect(got).toEqual(row[op.provider]);
    // One money request, never repeated by the driver.
    expect(sim.calls(op.route)).toBe(1);
    expect(rig.ledger.doubleCharged()).toEqual([]);
    if (got !== 'ok' && got.kind !== 'unknown') expect(rig.ledger.entries).toEqual([]);
  });

  it('a cancel before anything reached the terminal is "aborted" and sends nothing', async () => {
    const { sim, t } = await terminalFor(op);
    const ctl = new AbortController();
    ctl.abort();
    expect(await outcome(op.run(t, ctl.signal))).toEqual({ kind: 'error', message: 'aborted', processId: false });
    expect(sim.calls(op.route)).toBe(0);
  });

  it('the cashier\'s stop while the terminal holds the request is "unknown"', async () => {
    const { sim, t } = await terminalFor(op);
    const ctl = new AbortController();
    sim.fault(op.route, 'silence');
    sim.onHeld = () => ctl.abort();
    expect(await outcome(op.run(t, ctl.signal))).toMatchObject({ kind: 'unknown' });
  });
});

describe('Kaspi status wait', () => {
  async function kaspiPay(setup: (sim: KaspiSim) => void): Promise<{ got: Outcome; sim: KaspiSim }> {
    const sim = await rig.kaspi('127.0.0.2', 'K-1');
    const t = await rig.saved(sim, { bankId: 'K-1' });
    setup(sim);
    rig.ledger.tag = 'receipt-wait';
    const got = await outcome(rig.driver.startTerminalPayment(t, 5000, REGISTER));
    expect(sim.calls('payment')).toBe(1);
    expect(rig.ledger.doubleCharged()).toEqual([]);
    return { got, sim };
  }

  const withPid = (message = 'unknown'): Outcome => ({ kind: 'unknown', message, processId: true });

  it.each([
    { name: 'silent status queries are retried without counting', setup: (s: KaspiSim) => s.fault('status', 'silence', 6), want: 'ok' as Outcome },
    { name: 'resets are retried without counting', setup: (s: KaspiSim) => s.fault('status', 'reset', 8), want: 'ok' as Outcome },
    { name: 'four unreadable answers in a row then a good one go on', setup: (s: KaspiSim) => s.fault('status', 'garbage', 4), want: 'ok' as Outcome },
    { name: 'five unreadable answers in a row end the wait', setup: (s: KaspiSim) => s.fault('status', 'garbage', 5), want: withPid() },
    { name: 'refused tokens count like other failures', setup: (s: KaspiSim) => s.fault('status', 'auth', 5), want: withPid() },
    { name: 'a slow customer still pays', setup: (s: KaspiSim) => (s.waitPolls = 60), want: 'ok' as Outcome },
    {
      name: 'a cancel on the terminal is its refusal',
      setup: (s: KaspiSim) => (s.failNext = true),
      want: { kind: 'error', message: 'Операция отменена', processId: false } as Outcome,
    },
    { name: 'an "unknown" status is settled by actualize', setup: (s: KaspiSim) => (s.unknownUntilActualize = true), want: 'ok' as Outcome },
  ])('$name', async ({ setup, want }) => {
    const { got } = await kaspiPay(setup);
    expect(got).toEqual(want);
  });

  it('a status that stays "wait" ends "unknown" with the process id at 330 s', async () => {
    const start = rig.timers.now();
    const { got, sim } = await kaspiPay((s) => {
      s.waitPolls = 10_000;
      // Each status answer takes 9 s of the clock (inside its 10 s time-out): 1 s + 9 s a round.
      s.onRequest = (path) => path.startsWith('/v2/status') && rig.timers.advance(9_000);
    });
    expect(got).toEqual(withPid());
    expect(rig.timers.now() - start).toBeGreaterThanOrEqual(330_000);
    expect(rig.timers.now() - start).toBeLessThan(341_000);
    expect(sim.calls('status')).toBe(33);
  });

  it('actualize is asked at most every 10 s while the status is "unknown"', async () => {
    const { got, sim } = await kaspiPay((s) => {
      s.unknownUntilActualize = true;
      s.fault('actualize', 'garbage', 3);
    });
    expect(got).toBe('ok');
    expect(sim.calls('actualize')).toBe(4);
    expect(sim.calls('status')).toBeGreaterThanOrEqual(31);
  });

  it('the process id is handed over and awaited before the first status query', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1');
    const t = await rig.saved(sim, { bankId: 'K-1' });
    const seen: { pid: string; statusCalls: number }[] = [];
    await rig.driver.startTerminalPayment(t, 5000, REGISTER, undefined, async (pid) => {
      await new Promise((r) => setTimeout(r, 5));
      seen.push({ pid, statusCalls: sim.calls('status') });
    });
    expect(seen).toEqual([{ pid: [...sim.processes.keys()][0], statusCalls: 0 }]);
  });

  it('a failing process-id store does not stop the wait', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1');
    const t = await rig.saved(sim, { bankId: 'K-1' });
    const result = await rig.driver.startTerminalPayment(t, 5000, REGISTER, undefined, () => {
      throw new Error('disk full');
    });
    expect(result.txId).toBe(rig.ledger.entries[0].txId);
  });
});
