// Card payments on a Halyk terminal in the real window: a card confirmed the moment the payment
// dialog opens is charged on the terminal once; the wait stopped before the terminal is called
// leaves the window usable and no journal entry; a charge no receipt took is settled by an
// administrator at start-up and recorded; a day later such a charge is not offered to a new sale
// of the same amount.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { CASHIER, SERVER_PORT, THREE_CODES, prepareRegister, putKV, saleScreen, scan, shot, sql, waitIn } from './saleWindow';
import { acknowledgeRecovery, committedJournal as committedJournalOf, journalLeft, recoveryNotice, waitFlowState } from './terminalWindow';
import { projectFontConfig } from './scene';
import { FakeBackOffice } from '../fakeServer/server';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { Ledger, startHalykSim, type HalykSim } from '../terminalSim/simulators';
import type { TerminalOp } from '../../payments/journal/journal';
import type { TerminalConfig } from '../../payments/terminals/types';
import type { SaleReceipt } from '../../domain/saleRecords';

const BOSS = { id: 'boss', name: 'Ержан Әкімші', pin: '9999', permissions: { posCashDrawer: true } };
/** The three goods cost 1,920.5 ₸: the card is charged the whole 1,920. */
const CHARGED = 1920;

let server: FakeBackOffice;
let sink: PrinterSink;
let sim: HalykSim;
let dataDir: string;
let app: App;
let terminal: TerminalConfig;
const ledger = new Ledger();

beforeAll(async () => {
  server = new FakeBackOffice({ port: SERVER_PORT, owners: [{ username: 'owner', password: 'secret' }], cashiers: [CASHIER, BOSS] });
  [sink, sim] = await Promise.all([startPrinterSink(0), startHalykSim({ host: '127.0.0.2', terminalId: 'H-1', ledger }), server.start()]);
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-card-'));
  app = await launchApp({ dataDir, env: { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' } });
  await prepareRegister(app, sink.port, server);
  terminal = { id: 't-halyk', provider: 'halyk', name: 'Halyk кассада', host: sim.host, port: sim.port, bankId: 'H-1' };
  await putKV(app, 'terminals', [terminal]);
});

afterAll(async () => {
  await app?.close();
  await sim?.stop();
  await sink?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

const committedJournal = () => committedJournalOf(dataDir);

async function receipts(): Promise<SaleReceipt[]> {
  return (await sql<{ data: string }>(app, 'SELECT data FROM receipts ORDER BY created_at')).map((r) => JSON.parse(r.data) as SaleReceipt);
}

async function storedReceipts(n: number): Promise<SaleReceipt[]> {
  await app.page.waitForFunction(() => document.querySelector('.pay-dialog, .term-flow') === null, { timeout: 15_000 });
  const deadline = Date.now() + 15_000;
  for (;;) {
    const list = await receipts();
    if (list.length >= n) return list;
    if (Date.now() > deadline) throw new Error(`${list.length} receipts stored, not ${n}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

async function threeLines(): Promise<void> {
  for (const code of THREE_CODES) await scan(app.page, code);
  await waitIn(app, () => document.querySelectorAll('.cart-row').length === 3, 'three lines');
}

/** Clicks, in the page, the first element under `selector` whose text reads `text`. */
async function clickText(selector: string, text: string): Promise<void> {
  await app.page.evaluate(
    (sel: string, want: string) => {
      const el = [...document.querySelectorAll<HTMLElement>(sel)].find((e) => e.textContent?.replace(/\u00a0/g, ' ').trim() === want);
      if (!el) throw new Error(`no ${sel} reading ${want}`);
      el.click();
    },
    selector,
    text,
  );
}

/** F12 and the card method, once the saved terminal is read and chosen. */
async function cardOnSavedTerminal(): Promise<void> {
  await app.page.keyboard.press('F12');
  await waitIn(app, () => document.querySelector('.pay-dialog') !== null, 'the payment dialog');
  await clickText('.pay-methods .btn', 'Карта');
  await waitIn(app, () => document.querySelector('.pay-terminal.on') !== null, 'the saved terminal chosen');
}

/** The window reloaded by itself, as a restart of the interface, back on the sale screen. */
async function restartWindow(): Promise<void> {
  await app.page.evaluate(() => setTimeout(() => location.reload(), 0));
  await app.page.waitForFunction(() => document.querySelector('.zoziz') === null, { timeout: 30_000 });
  await saleScreen(app.page);
}

/** A 1,920 ₸ charge on the terminal for a receipt that was never stored, taken `hoursAgo`. */
function leftCharge(id: string, hoursAgo: number): TerminalOp {
  const at = new Date(Date.now() - hoursAgo * 3600_000).toISOString();
  return {
    id,
    kind: 'sale',
    amount: CHARGED,
    receiptUuid: `lost-${id}`,
    terminalId: terminal.id,
    terminalName: terminal.name,
    provider: 'halyk',
    at,
    done: { provider: 'halyk', terminalName: terminal.name, method: 'card', txId: `old-${id}` } as TerminalOp['done'],
    doneAt: at,
  };
}

describe('card payments on the terminal', { timeout: 120_000 }, () => {
  it('a card confirmed the moment the payment dialog opens is charged on the terminal, once', async () => {
    await threeLines();
    // F12, then card and pay pressed in the page as each appears, before the saved terminals are read.
    await app.page.evaluate(() => {
      const watch = new MutationObserver(() => {
        const card = [...document.querySelectorAll<HTMLButtonElement>('.pay-dialog .pay-methods .btn')].find((b) => b.textContent?.trim() === 'Карта');
        if (!card) return;
        if (card.getAttribute('aria-pressed') !== 'true') return card.click();
        watch.disconnect();
        document.querySelector<HTMLButtonElement>('.pay-confirm')!.click();
      });
      watch.observe(document.body, { childList: true, subtree: true, attributes: true });
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'F12', code: 'F12', bubbles: true, cancelable: true }));
    });
    await waitIn(app, () => document.querySelector('.term-flow') !== null || document.querySelector('.pay-dialog') === null, 'the confirm taken');
    await shot(app.page, 'card-confirm-at-once');
    const [sale] = await storedReceipts(1);
    expect(sim.calls('purchase')).toBe(1);
    expect(ledger.entries).toMatchObject([{ kind: 'purchase', amount: CHARGED }]);
    expect(sale.payments).toEqual([
      expect.objectContaining({ method: 'card', amount: CHARGED, terminal: expect.objectContaining({ provider: 'halyk', txId: ledger.entries[0].txId }) }),
    ]);
    await journalLeft(dataDir);
  });

  it('the wait stopped before the terminal is called leaves the window usable and no entry', async () => {
    await threeLines();
    await cardOnSavedTerminal();
    // Pay, and the stop pressed the moment the wait shows, while the flow still reads its journal.
    await app.page.evaluate(() => {
      const watch = new MutationObserver(() => {
        const stop = [...document.querySelectorAll<HTMLButtonElement>('.term-flow .btn')].find((b) => b.textContent?.trim() === 'Күтуді тоқтату');
        if (!stop) return;
        watch.disconnect();
        stop.click();
      });
      watch.observe(document.body, { childList: true, subtree: true });
      document.querySelector<HTMLButtonElement>('.pay-confirm')!.click();
    });
    await waitFlowState(app, 'fail');
    await shot(app.page, 'card-stopped-before-call');
    expect(sim.calls('purchase')).toBe(1);
    expect(committedJournal()).toEqual([]);
    await clickText('.term-flow .btn', 'Артқа');
    await clickText('.pay-methods .btn', 'Қолма-қол');
    await app.page.click('.pay-confirm');
    const list = await storedReceipts(2);
    expect(list[1].payments).toEqual([expect.objectContaining({ method: 'cash', amount: 1920.5 })]);
    expect(sim.calls('purchase')).toBe(1);
    expect(committedJournal()).toEqual([]);
  });

  it('a charge no receipt took is settled at start-up by an administrator, recorded, and not shown again', async () => {
    await putKV(app, 'termOps', [leftCharge('left', 1)]);
    await restartWindow();
    expect(await recoveryNotice(app)).toContain('Halyk кассада');
    await app.page.click('.term-recovery [data-action="term-resolve"]');
    await waitIn(app, () => document.querySelector('.term-recovery [data-action="term-decide"]') !== null, 'the settle question');
    await shot(app.page, 'card-left-charge-settle');
    await app.page.click('.term-recovery [data-action="term-decide"]');
    await waitIn(app, () => document.querySelector('.admin-approval .admin-pin') !== null, 'the administrator PIN');
    // Tapped on the pad: keys typed faster than a hand would count as a key-card scan there.
    for (const d of BOSS.pin) await clickText('.admin-approval .admin-pin .numpad-key', d);
    await app.page.click('.admin-approval .admin-pin .numpad-ok');
    await waitIn(app, () => document.querySelector('.term-recovery') === null, 'the notice closed');
    const deadline = Date.now() + 15_000;
    while (!committedJournal()[0]?.resolved && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
    expect(committedJournal()).toEqual([
      expect.objectContaining({ id: 'left', resolved: expect.objectContaining({ cashierId: CASHIER.id, byId: BOSS.id, byName: BOSS.name }) }),
    ]);

    // The next start: a sale may begin only after the start-up check, and no notice came.
    await restartWindow();
    await threeLines();
    await app.page.keyboard.press('F12');
    await waitIn(app, () => document.querySelector('.pay-dialog .numpad') !== null, 'the payment dialog');
    await app.page.click('.pay-confirm');
    await storedReceipts(3);
    expect(await app.page.$('.term-recovery')).toBeNull();
    expect(sim.calls('purchase')).toBe(1);
  });

  it('a day after a charge no receipt took, a sale of the same amount is charged anew without offering it', async () => {
    await putKV(app, 'termOps', [leftCharge('yesterday', 25)]);
    await restartWindow();
    await recoveryNotice(app);
    await acknowledgeRecovery(app);
    await threeLines();
    await cardOnSavedTerminal();
    // Every state the flow shows, from its first.
    await app.page.evaluate(() => {
      const states: string[] = [];
      (window as unknown as { flowStates: string[] }).flowStates = states;
      new MutationObserver(() => {
        const s = document.querySelector('.term-flow')?.getAttribute('data-state');
        if (s && states[states.length - 1] !== s) states.push(s);
      }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ['data-state'] });
    });
    await app.page.click('.pay-confirm');
    const list = await storedReceipts(4);
    const states = await app.page.evaluate(() => (window as unknown as { flowStates: string[] }).flowStates);
    expect(states).not.toContain('adopt');
    expect(sim.calls('purchase')).toBe(2);
    expect(list[3].payments).toEqual([
      expect.objectContaining({ method: 'card', amount: CHARGED, terminal: expect.objectContaining({ txId: ledger.entries[1].txId }) }),
    ]);
    await shot(app.page, 'card-day-later-charged');
    // The old charge is still there for a person to settle; the new one went with its receipt.
    await journalLeft(dataDir, ['yesterday']);
  });
});
