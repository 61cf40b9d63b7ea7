// The identity check before every operation, a terminal that moved (127.0.0.2 → 127.0.0.3), the
// administrator's check that adopts the new address, and discovery over a stubbed LAN scan.
import http from 'node:http';
import type { AddressInfo } from 'node:net';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { selfSignedTerminalKey } from '../../tests/terminalSim/certs';
import { openRig, REGISTER } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import type { HalykSim, KaspiSim } from '../../tests/terminalSim/simulators';
import { TerminalError } from './types';
import type { TerminalConfig } from './types';

let rig: Rig;
beforeEach(async () => {
  rig = await openRig();
});
afterEach(() => rig.close());

async function failure(p: Promise<unknown>): Promise<{ message: string; kind: string }> {
  const e = await p.then(
    () => null,
    (err: unknown) => err,
  );
  if (!(e instanceof TerminalError)) throw new Error(`expected a TerminalError, got ${String(e)}`);
  return { message: e.message, kind: e.kind };
}

type Provider = 'halyk' | 'kaspi';
const start = (p: Provider, host: string, id: string, port?: number): Promise<HalykSim | KaspiSim> =>
  p === 'halyk' ? rig.halyk(host, id, port) : rig.kaspi(host, id, undefined, port);
const moneyRoute = (p: Provider) => (p === 'halyk' ? 'purchase' : 'payment');

/**
 * The saved terminal answered at 127.0.0.2; `at2` is what answers there now ('gone': nothing,
 * 'other': a device with another id), and `at3` whether the saved device answers at 127.0.0.3.
 */
async function movedScene(p: Provider, at2: 'gone' | 'other', at3: boolean) {
  const first = await start(p, '127.0.0.2', 'ID-1');
  const t = await rig.saved(first, { bankId: 'ID-1' });
  await first.stop();
  const there = at2 === 'other' ? await start(p, '127.0.0.2', 'ID-2', first.port) : null;
  const moved = at3 ? await start(p, '127.0.0.3', 'ID-1', first.port) : null;
  rig.scanAnswer = [`127.0.0.2:${first.port}`, `127.0.0.3:${first.port}`, `127.0.0.4:${first.port}`];
  return { t, there, moved, port: first.port };
}

describe.each<Provider>(['halyk', 'kaspi'])('%s terminal', (p) => {
  it.each([
    { at2: 'gone' as const, at3: true, want: 'terminalMoved' },
    { at2: 'gone' as const, at3: false, want: 'offline' },
    { at2: 'other' as const, at3: true, want: 'terminalMoved' },
    { at2: 'other' as const, at3: false, want: 'offline' },
  ])('a payment with the saved device $at2 at .2 and found at .3: $at3 → "$want", no money asked', async ({ at2, at3, want }) => {
    const { t, there, moved, port } = await movedScene(p, at2, at3);
    expect(await failure(rig.driver.startTerminalPayment(t, 5000, REGISTER))).toEqual({ message: want, kind: 'offline' });
    expect(there?.calls(moneyRoute(p)) ?? 0).toBe(0);
    expect(moved?.calls(moneyRoute(p)) ?? 0).toBe(0);
    expect(rig.scanCalls).toEqual([{ ports: [port], hints: ['127.0.0.2'] }]);
    // The drivers never adopt an address on their own.
    expect((await rig.driver.loadTerminals())[0].host).toBe('127.0.0.2');
    expect(rig.ledger.entries).toEqual([]);
  });

  it("the administrator's check adopts the moved terminal; the picker's check only reports it", async () => {
    const { t, port } = await movedScene(p, 'other', true);
    expect(await failure(rig.driver.checkTerminal(t))).toEqual({ message: 'terminalMoved', kind: 'offline' });
    expect((await rig.driver.loadTerminals())[0].host).toBe('127.0.0.2');
    const adopted = await rig.driver.checkTerminal(t, undefined, { adopt: true });
    expect(adopted).toMatchObject({ host: '127.0.0.3', port });
    expect((await rig.driver.loadTerminals())[0]).toMatchObject({ host: '127.0.0.3', port });
    rig.ledger.tag = 'after-move';
    await rig.driver.startTerminalPayment(adopted, 5000, REGISTER);
    expect(rig.ledger.charges('after-move')).toHaveLength(1);
  });

  it('a check learns the id of a terminal saved without one', async () => {
    const sim = await start(p, '127.0.0.2', 'ID-7');
    const t = await rig.saved(sim);
    expect((await rig.driver.checkTerminal(t)).bankId).toBe('ID-7');
    expect((await rig.driver.loadTerminals())[0].bankId).toBe('ID-7');
  });

  it('a terminal that answers its identity question with a refusal is still asked for the money', async () => {
    const sim = await start(p, '127.0.0.2', 'ID-1');
    const t = await rig.saved(sim, { bankId: 'ID-1' });
    sim.fault(p === 'halyk' ? 'echo' : 'deviceinfo', 'busy');
    rig.ledger.tag = 'refused-echo';
    await rig.driver.startTerminalPayment(t, 5000, REGISTER);
    expect(rig.ledger.charges('refused-echo')).toHaveLength(1);
    expect(rig.scanCalls).toEqual([]);
  });

  it('the identity check uses the saved address, not a stale copy', async () => {
    const sim = await start(p, '127.0.0.3', 'ID-1');
    const saved = await rig.saved(sim, { bankId: 'ID-1' });
    rig.ledger.tag = 'stale';
    await rig.driver.startTerminalPayment({ ...saved, host: '127.0.0.2' }, 5000, REGISTER);
    expect(rig.ledger.charges('stale')).toHaveLength(1);
  });

  it('a cancel while the terminal is looked for elsewhere is "aborted"', async () => {
    const { t } = await movedScene(p, 'gone', true);
    const ctl = new AbortController();
    rig.shell.commands.set('scan_lan', () => {
      ctl.abort();
      return rig.scanAnswer;
    });
    expect(await failure(rig.driver.startTerminalPayment(t, 5000, REGISTER, ctl.signal))).toEqual({ message: 'aborted', kind: 'error' });
  });
});

describe('re-discovery', () => {
  it('a failed scan counts as no endpoints', async () => {
    const { t } = await movedScene('halyk', 'gone', true);
    rig.shell.commands.set('scan_lan', () => {
      throw new Error('scan failed');
    });
    expect(await failure(rig.driver.startTerminalPayment(t, 5000, REGISTER))).toEqual({ message: 'offline', kind: 'offline' });
  });

  it('a terminal saved without an id is not looked for', async () => {
    const first = await rig.halyk('127.0.0.2', 'ID-1');
    const t = await rig.saved(first);
    await first.stop();
    expect(await failure(rig.driver.startTerminalPayment(t, 5000, REGISTER))).toEqual({ message: 'offline', kind: 'offline' });
    expect(rig.scanCalls).toEqual([]);
  });
});

describe('discovery', () => {
  let plainHttp: http.Server;
  afterEach(() => new Promise<void>((r) => plainHttp?.close(() => r()) ?? r()));

  it('finds Halyk, plain and protected Kaspi terminals in the scan order and drops what is not a terminal', async () => {
    const halyk = await rig.halyk('127.0.0.2', 'H-1');
    const kaspi = await rig.kaspi('127.0.0.3', 'K-1');
    const secure = await rig.kaspi('127.0.0.4', 'K-2', selfSignedTerminalKey());
    const blocked = await rig.kaspi('127.0.0.5', 'K-3');
    blocked.fault('deviceinfo', 'blocked');
    const busy = await rig.halyk('127.0.0.6', 'H-2');
    busy.fault('echo', 'busy');
    plainHttp = http.createServer((_q, s) => s.writeHead(200, { 'content-type': 'text/html' }).end('<html>router</html>'));
    await new Promise<void>((r) => plainHttp.listen(0, '127.0.0.7', () => r()));
    const router = (plainHttp.address() as AddressInfo).port;
    await rig.saved(halyk);
    rig.scanAnswer = [
      `127.0.0.2:${halyk.port}`,
      `127.0.0.3:${kaspi.port}`,
      `127.0.0.4:${secure.port}`,
      `127.0.0.5:${blocked.port}`,
      `127.0.0.6:${busy.port}`,
      `127.0.0.7:${router}`,
      '127.0.0.8:1',
      'not an endpoint',
    ];
    expect(await rig.driver.findTerminals()).toEqual([
      { provider: 'halyk', host: '127.0.0.2', port: halyk.port, bankId: 'H-1' },
      { provider: 'kaspi', host: '127.0.0.3', port: kaspi.port, bankId: 'K-1', serial: kaspi.serial },
      { provider: 'kaspi', host: '127.0.0.4', port: secure.port, secure: true },
      { provider: 'kaspi', host: '127.0.0.5', port: blocked.port },
      { provider: 'halyk', host: '127.0.0.6', port: busy.port },
    ]);
    expect(rig.scanCalls).toEqual([{ ports: [8080, 8090], hints: ['127.0.0.2'] }]);
  });

  it('outside the desktop shell the scan finds nothing', async () => {
    const shell = globalThis.__ZOZIZ__;
    globalThis.__ZOZIZ__ = undefined;
    try {
      const { shellLanScan } = await import('./driver');
      expect(await shellLanScan([8080], [])).toEqual([]);
    } finally {
      globalThis.__ZOZIZ__ = shell;
    }
  });
});

describe('recovery questions', () => {
  it.each([
    { name: 'Halyk answering', provider: 'halyk' as Provider, setup: (_s: HalykSim | KaspiSim) => {}, pid: false, want: 'idle' },
    { name: 'Halyk busy', provider: 'halyk' as Provider, setup: (s: HalykSim | KaspiSim) => void s.fault('echo', 'busy', 2), pid: false, want: 'busy' },
    { name: 'Halyk garbled', provider: 'halyk' as Provider, setup: (s: HalykSim | KaspiSim) => void s.fault('echo', 'garbage', 2), pid: false, want: 'unsure' },
    { name: 'Kaspi without a process id', provider: 'kaspi' as Provider, setup: () => {}, pid: false, want: 'unsure' },
    {
      name: 'Kaspi still waiting',
      provider: 'kaspi' as Provider,
      setup: (s: HalykSim | KaspiSim) => void ((s as KaspiSim).waitPolls = 99),
      pid: true,
      want: 'busy',
    },
    {
      name: 'Kaspi failed',
      provider: 'kaspi' as Provider,
      setup: (s: HalykSim | KaspiSim) => void Object.assign(s, { failNext: true, waitPolls: 0 }),
      pid: true,
      want: 'idle',
    },
    { name: 'Kaspi paid', provider: 'kaspi' as Provider, setup: (s: HalykSim | KaspiSim) => void ((s as KaspiSim).waitPolls = 0), pid: true, want: 'done' },
    { name: 'Kaspi silent', provider: 'kaspi' as Provider, setup: (s: HalykSim | KaspiSim) => void s.fault('status', 'silence'), pid: true, want: 'unsure' },
  ])('probeTerminalState: $name → $want', async ({ provider, setup, pid, want }) => {
    const sim = await start(provider, '127.0.0.2', 'ID-1');
    const t: TerminalConfig = await rig.saved(sim, { bankId: 'ID-1' });
    setup(sim);
    let processId: string | undefined;
    if (pid) {
      const kaspi = sim as KaspiSim;
      processId = 'p-known';
      kaspi.nextProcessId = processId;
      // Start an operation the way a run that then crashed did: the terminal holds the process.
      const req = await fetch(`${kaspi.origin}/v2/payment?amount=5000&owncheque=true`);
      await req.text();
    }
    const state = await rig.driver.probeTerminalState(t, REGISTER, processId);
    expect(state.state).toBe(want);
    if (state.state === 'done') {
      expect(state.result).toMatchObject({ provider: 'kaspi', terminalName: t.name, method: 'card' });
      // A paid state is asked again as a recheck: the same result, never a new charge.
      expect(await rig.driver.recheckTerminalOp(t, processId!, REGISTER)).toEqual(state.result);
      expect(rig.ledger.entries).toHaveLength(1);
    }
  });

  it('recheck of a failed operation is its refusal; of an unanswered one "unknown" with the process id', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1');
    const t = await rig.saved(sim, { bankId: 'K-1' });
    sim.failNext = true;
    sim.nextProcessId = 'p-fail';
    await (await fetch(`${sim.origin}/v2/payment?amount=10&owncheque=true`)).text();
    sim.waitPolls = 0;
    expect(await failure(rig.driver.recheckTerminalOp(t, 'p-fail', REGISTER))).toEqual({ message: 'Операция отменена', kind: 'error' });
    const e = await rig.driver.recheckTerminalOp(t, 'p-none', REGISTER).catch((x: TerminalError) => x);
    expect(e).toMatchObject({ kind: 'unknown', processId: 'p-none' });
  });
});
