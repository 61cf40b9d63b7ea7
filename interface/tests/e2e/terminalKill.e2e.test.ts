// The register killed (SIGKILL) while a Halyk terminal holds a card payment it already took: the
// restart on the same data folder shows the unfinished payment, the held cart paid again on the
// same terminal resumes that entry instead of charging again, and the audit finds one charge
// accounted for by one stored receipt.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { CASHIER, SERVER_PORT, THREE_CODES, prepareRegister, putKV, saleScreen, scan, shot, sql, waitIn } from './saleWindow';
import {
  acknowledgeRecovery,
  committedJournal as committedJournalOf,
  confirmPaidFromSlip,
  journalLeft,
  payByCardOnTerminal,
  recoveryNotice,
  restoreHeldCart,
  waitFlowState,
} from './terminalWindow';
import { projectFontConfig } from './scene';
import { FakeBackOffice } from '../fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { Audit, type AuditStore } from '../terminalSim/journalApp';
import { Ledger, startHalykSim, type HalykSim } from '../terminalSim/simulators';
import type { TerminalConfig } from '../../payments/terminals/types';

// The cashier holds the drawer right: confirming a payment from the slip needs no other person.
const DRAWER_CASHIER = { ...CASHIER, permissions: { posCashDrawer: true } };

let server: FakeBackOffice;
let sink: PrinterSink;
let sim: HalykSim;
let dataDir: string;
let app: App | undefined;
const ledger = new Ledger();
const audit = new Audit();
const env = { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' };

const committedJournal = () => committedJournalOf(dataDir);

/** The running register's store, for the audit. */
function storeOf(a: App): AuditStore {
  const rows = async (query: string, values: unknown[] = []) => (await sql<{ data: string }>(a, query, values)).map((r) => JSON.parse(r.data));
  return {
    listReceipts: (async () => rows('SELECT data FROM receipts')) as AuditStore['listReceipts'],
    listRecords: (async (kind: string) => rows('SELECT data FROM records WHERE kind = $1', [kind])) as AuditStore['listRecords'],
    getKV: (async (key: string) => {
      const [row] = await sql<{ value: string }>(a, 'SELECT value FROM kv WHERE key = $1', [key]);
      return row ? JSON.parse(row.value) : null;
    }) as AuditStore['getKV'],
  };
}

beforeAll(async () => {
  server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [DRAWER_CASHIER] });
  [sink, sim] = await Promise.all([startPrinterSink(0), startHalykSim({ host: '127.0.0.2', terminalId: 'H-1', ledger }), server.start()]);
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-term-kill-'));
  app = await launchApp({ dataDir, env });
  await prepareRegister(app, sink.port, server);
});

afterAll(async () => {
  await app?.close();
  await sim?.stop();
  await sink?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe('a register killed while the terminal holds the payment', () => {
  it('recovers after the restart: the same entry resumed, one charge, one receipt', async () => {
    const first = app!;
    const terminal: TerminalConfig = { id: 't-halyk', provider: 'halyk', name: 'Halyk кассада', host: sim.host, port: sim.port, bankId: 'H-1' };
    await putKV(first, 'terminals', [terminal]);
    audit.watch(sim, terminal);
    // The audit sees the journal as committed when each request arrives.
    const watched = sim.onRequest;
    sim.onRequest = (path) => {
      audit.committed = committedJournal();
      ledger.tag = audit.committed.find((op) => !op.done && !op.declined)?.receiptUuid ?? '';
      watched?.(path);
    };

    // The terminal takes the money and its answer never comes; the register dies meanwhile.
    sim.fault('purchase', 'silence');
    let killed: Promise<unknown> | undefined;
    sim.onHeld = () => {
      app = undefined;
      first.proc.kill('SIGKILL');
      killed = first.exited;
    };
    for (const code of THREE_CODES) await scan(first.page, code);
    await waitIn(first, () => document.querySelectorAll('.cart-row').length === 3, 'three lines');
    await payByCardOnTerminal(first, terminal.name, false);
    await new Promise<void>((resolve) => {
      const wait = () => (killed ? resolve() : setTimeout(wait, 20));
      wait();
    });
    await killed;
    await first.browser.disconnect().catch(() => undefined);
    expect(sim.calls('purchase')).toBe(1);
    expect(ledger.entries).toMatchObject([{ kind: 'purchase', terminalId: 'H-1' }]);
    const [open] = committedJournal();
    expect(open).toMatchObject({ kind: 'sale', terminalId: terminal.id, receiptUuid: ledger.entries[0].tag });

    // The restart on the same data folder tells the cashier, then the held cart is paid again.
    const second = await launchApp({ dataDir, env });
    app = second;
    await saleScreen(second.page);
    await second.page.setViewport({ width: 1280, height: 800 }).catch(() => {});
    const notice = await recoveryNotice(second);
    expect(notice).toContain('Halyk кассада');
    await shot(second.page, 'terminal-kill-recovery');
    await acknowledgeRecovery(second);
    await restoreHeldCart(second, 3);
    await payByCardOnTerminal(second, terminal.name);
    await waitFlowState(second, 'unknown');
    expect(await second.page.$eval('.term-flow', (e) => e.textContent)).toContain('Бұл сома терминалға касса қайта қосылғанға дейін жіберілген');
    await shot(second.page, 'terminal-kill-resumed');
    await confirmPaidFromSlip(second);

    expect(sim.calls('purchase')).toBe(1);
    expect(ledger.charges(open.receiptUuid!)).toHaveLength(1);
    const receipts = await sql<{ uuid: string; data: string }>(second, 'SELECT uuid, data FROM receipts');
    expect(receipts.map((r) => r.uuid)).toEqual([open.receiptUuid]);
    expect(JSON.parse(receipts[0].data).payments).toEqual([
      expect.objectContaining({ method: 'card', terminal: expect.objectContaining({ provider: 'halyk', manual: true, approvedById: CASHIER.id }) }),
    ]);
    // The entry goes once the receipt is stored; the audit then finds the charge accounted for once.
    await journalLeft(dataDir);
    expect(await audit.violations({ ledger }, storeOf(second))).toEqual([]);
  });
});
