// What the card-terminal end-to-end runs press and read on the sale screen, in one place: a card
// payment on the chosen terminal, the start-up notice of an unfinished terminal payment, the held
// cart brought back, and the payment the cashier confirms from the terminal's slip.
import { join } from 'node:path';
import Database from 'better-sqlite3';
import type { TerminalOp } from '../../payments/journal/journal';
import { appDataFolder, type App } from './harness';
import { waitIn } from './saleWindow';

/** The journal as the register committed it, read from its database file at this very moment. */
export function committedJournal(dataDir: string): TerminalOp[] {
  const db = new Database(join(appDataFolder(dataDir), 'zoziz.db'), { readonly: true, fileMustExist: true });
  try {
    const row = db.prepare('SELECT value FROM kv WHERE key = ?').get('termOps') as { value: string } | undefined;
    return row ? (JSON.parse(row.value) as TerminalOp[]) : [];
  } finally {
    db.close();
  }
}

/** Waits until the committed journal holds `ids` alone (none by default). */
export async function journalLeft(dataDir: string, ids: string[] = []): Promise<void> {
  const deadline = Date.now() + 15_000;
  const left = () => committedJournal(dataDir).map((op) => op.id);
  while (JSON.stringify(left()) !== JSON.stringify(ids)) {
    if (Date.now() > deadline) throw new Error(`the journal kept ${JSON.stringify(committedJournal(dataDir))}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** Clicks the first element under `selector` whose text reads `text` (blanks of money included). */
async function clickText(app: App, selector: string, text: string): Promise<void> {
  const find = (sel: string, want: string) =>
    [...document.querySelectorAll<HTMLElement>(sel)].find((e) => e.textContent?.replace(/\u00a0/g, ' ').trim() === want) !== undefined;
  await app.page.waitForFunction(find, { timeout: 15_000 }, selector, text).catch(async () => {
    throw new Error(`no ${selector} reading ${text}; the window shows:\n${await app.page.evaluate(() => document.body.innerText)}`);
  });
  await app.page.evaluate(
    (sel: string, want: string) => {
      const el = [...document.querySelectorAll<HTMLElement>(sel)].find((e) => e.textContent?.replace(/\u00a0/g, ' ').trim() === want);
      el!.click();
    },
    selector,
    text,
  );
}

/**
 * F12, the card method, the saved terminal (chosen first), confirmed: the terminal flow opens.
 * `waitFlow` false when the register may be gone before the flow is seen.
 */
export async function payByCardOnTerminal(app: App, terminalName: string, waitFlow = true): Promise<void> {
  const { page } = app;
  await page.keyboard.press('F12');
  await waitIn(app, () => document.querySelector('.pay-dialog') !== null, 'the payment dialog');
  await clickText(app, '.pay-methods .btn', 'Карта');
  await waitIn(app, () => document.querySelector('.pay-terminal.on .pay-terminal-name') !== null, 'a chosen terminal');
  const chosen = await page.$eval('.pay-terminal.on .pay-terminal-name', (e) => e.textContent);
  if (chosen !== terminalName) throw new Error(`the payment dialog chose ${chosen}, not ${terminalName}`);
  await page.click('.pay-confirm');
  if (waitFlow) await waitIn(app, () => document.querySelector('.term-flow') !== null, 'the terminal payment flow');
}

/** The start-up notice of terminal operations the last run left: its text. */
export async function recoveryNotice(app: App): Promise<string> {
  await waitIn(app, () => document.querySelector('.term-recovery [data-op]') !== null, 'the terminal recovery notice');
  return app.page.$eval('.term-recovery', (e) => (e.textContent ?? '').replace(/\u00a0/g, ' '));
}

/** Acknowledges every entry of the notice. */
export async function acknowledgeRecovery(app: App): Promise<void> {
  while (await app.page.$('.term-recovery [data-action="term-ok"]')) {
    await app.page.click('.term-recovery [data-action="term-ok"]');
    await new Promise((r) => setTimeout(r, 50));
  }
  await waitIn(app, () => document.querySelector('.term-recovery') === null, 'the notice closed');
}

/** F4 on the empty cart, the one held cart restored. */
export async function restoreHeldCart(app: App, lines: number): Promise<void> {
  await app.page.keyboard.press('F4');
  await waitIn(app, () => document.querySelectorAll('.held-dialog .held-row').length === 1, 'one held cart');
  await app.page.click('.held-dialog [data-action="held-restore"]');
  await waitIn(app, () => document.querySelector('.held-dialog') === null, 'the held list closed');
  await app.page.waitForFunction((n: number) => document.querySelectorAll('.cart-row').length === n, { timeout: 15_000 }, lines);
}

/** The flow's state, as its view marks it. */
export function flowState(app: App): Promise<string | null> {
  return app.page.$eval('.term-flow', (e) => e.getAttribute('data-state')).catch(() => null);
}

export async function waitFlowState(app: App, state: string): Promise<void> {
  await app.page
    .waitForFunction((s: string) => document.querySelector('.term-flow')?.getAttribute('data-state') === s, { timeout: 15_000 }, state)
    .catch(async () => {
      throw new Error(`the terminal flow is not ${state} but ${await flowState(app)}: ${await app.page.evaluate(() => document.body.innerText)}`);
    });
}

/** In the unknown state: the cashier, holding the drawer right, confirms the payment from the slip. */
export async function confirmPaidFromSlip(app: App): Promise<void> {
  await clickText(app, '.term-flow .btn', 'Әкімші растайды');
  await waitIn(app, () => document.querySelector('.term-flow') === null && document.querySelector('.pay-dialog') === null, 'the sale saved');
}
