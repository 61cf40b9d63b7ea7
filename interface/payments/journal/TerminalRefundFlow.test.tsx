// @vitest-environment happy-dom
// The refund dialog's terminal step through the real gateway: a Halyk simulator, the journal on a
// real SQLite store, and what the cashier sees and presses.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import { whenSettled } from '../../tests/fakeShell/settled';
import { formatMoney } from '../../foundation/values';
import type { ApprovalGuard } from '../../approval/approvalGuard';
import type { TerminalResult } from '../../domain/saleRecords';
import { openRig, REGISTER } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import type { HalykSim } from '../../tests/terminalSim/simulators';
import { createTerminalGateway } from '../terminalGateway';
import type { JournalTerminalGateway } from '../terminalGateway';
import type { TerminalConfig } from '../terminals/types';

let rig: Rig;
let sim: HalykSim;
let t: TerminalConfig;
let gateway: JournalTerminalGateway;
beforeEach(async () => {
  rig = await openRig();
  sim = await rig.halyk('127.0.0.2', 'H-1');
  t = await rig.saved(sim, { bankId: 'H-1', name: 'Halyk 1' });
  gateway = createTerminalGateway(rig.store, rig.driver, rig.timers);
});
afterEach(async () => {
  cleanup();
  await rig.close();
});

const guard: ApprovalGuard = {
  cashier: { id: 'k1', name: 'Айгүл' },
  keys: [],
  verifyAdmin: async () => ({ kind: 'forbidden' as const }),
  self: { id: 'k1', name: 'Айгүл' },
};
const paid: TerminalResult = { provider: 'halyk', terminalName: 'Halyk 1', terminalId: 'H-1', method: 'card', txId: 'RRN-9', cardMask: '*4321' };

function mount(payment: TerminalResult, terminal: TerminalConfig | undefined, done: (r: TerminalResult) => Promise<boolean> = async () => true) {
  const spy = vi.fn(done);
  const back = vi.fn();
  const Flow = gateway.RefundFlow;
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <Flow terminal={terminal} payment={payment} amount={1500} zozizName={REGISTER} receiptNo={12} receiptUuid="r-12" guard={guard} done={spy} back={back} />
    </LanguageProvider>,
  );
  return { done: spy, back };
}

const stateIs = (s: string) => whenSettled(rig.shell, () => expect(document.querySelector('.term-flow')?.getAttribute('data-state')).toBe(s));

it('returns the money on the terminal the payment names and hands the answer to the refund', async () => {
  const found = gateway.resolveRefundTerminal(paid, await gateway.loadTerminals());
  expect(found?.id).toBe(t.id);
  const { done } = mount(paid, found);
  expect(document.querySelector('.term-head')?.textContent).toBe(`−${formatMoney(1500)} Halyk 1 · *4321 · RRN RRN-9`);
  await whenSettled(rig.shell, () => expect(done).toHaveBeenCalledTimes(1));
  expect(done.mock.calls[0][0]).toMatchObject({ provider: 'halyk', txId: rig.ledger.entries[0].txId });
  expect(rig.ledger.entries).toMatchObject([{ kind: 'refund', amount: 1500 }]);
  await whenSettled(rig.shell, async () => expect(await gateway.journal.listTerminalOps()).toEqual([]));
});

it.each([
  { why: 'no saved terminal', payment: paid, saved: false, text: 'Терминал «Halyk 1» не подключён на этой кассе' },
  { why: 'a Halyk QR payment', payment: { ...paid, method: 'qr' as const }, saved: true, text: 'Оплату QR на Halyk через кассу вернуть нельзя' },
  { why: 'a payment an administrator confirmed', payment: { ...paid, txId: undefined, manual: true }, saved: true, text: 'номера операции нет' },
])('$why: returned by hand on the terminal, nothing is sent', async ({ payment, saved, text }) => {
  const { done } = mount(payment, saved ? t : undefined);
  await stateIs('manual');
  expect(document.body.textContent).toContain(text);
  fireEvent.click(screen.getByRole('button', { name: 'Вернул на терминале вручную' }));
  await whenSettled(rig.shell, () => expect(done).toHaveBeenCalledTimes(1));
  expect(done.mock.calls[0][0]).toMatchObject({ provider: 'halyk', terminalName: 'Halyk 1', method: payment.method, manual: true });
  expect(sim.requests).toHaveLength(0);
});

it('a lost answer: the refund stays open until the cashier marks it returned', async () => {
  sim.fault('refund', 'silence');
  const { done } = mount(paid, t);
  await stateIs('unknown');
  expect(document.body.textContent).toContain('Результат возврата неизвестен');
  expect((await gateway.journal.listTerminalOps())[0]).toMatchObject({ kind: 'refund', receiptNo: 12 });
  fireEvent.click(screen.getByRole('button', { name: 'Возврат прошёл' }));
  await whenSettled(rig.shell, () => expect(done).toHaveBeenCalledTimes(1));
  expect(done.mock.calls[0][0]).toMatchObject({ manual: true });
  await whenSettled(rig.shell, async () => expect(await gateway.journal.listTerminalOps()).toEqual([]));
});
