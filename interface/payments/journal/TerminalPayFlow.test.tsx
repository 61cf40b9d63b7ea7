// @vitest-environment happy-dom
// The dialog the payment dialog opens through the real gateway: a Halyk simulator, the journal on
// a real SQLite store, and what the cashier sees and presses.
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import { whenSettled } from '../../tests/fakeShell/settled';
import type { ApprovalGuard } from '../../approval/approvalGuard';
import type { TerminalResult } from '../../domain/saleRecords';
import { openRig, REGISTER } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import type { HalykSim } from '../../tests/terminalSim/simulators';
import { createTerminalGateway } from '../terminalGateway';
import type { JournalTerminalGateway } from '../terminalGateway';
import type { TerminalConfig } from '../terminals/types';
import { isTerminalBusy } from './terminalBusy';

let rig: Rig;
let sim: HalykSim;
let t: TerminalConfig;
let gateway: JournalTerminalGateway;
beforeEach(async () => {
  rig = await openRig();
  sim = await rig.halyk('127.0.0.2', 'H-1');
  t = await rig.saved(sim, { bankId: 'H-1' });
  gateway = createTerminalGateway(rig.store, rig.driver, rig.timers);
});
afterEach(async () => {
  cleanup();
  await rig.close();
});

const cashier = { id: 'k1', name: 'Айгүл' };
const selfGuard: ApprovalGuard = { cashier, keys: [], verifyAdmin: async () => ({ kind: 'forbidden' as const }), self: { id: 'k1', name: 'Айгүл' } };

function mount(complete: (r: TerminalResult) => Promise<boolean> = async () => true, receiptUuid = 'r-1') {
  const back = vi.fn();
  const completeSpy = vi.fn(complete);
  const Flow = gateway.PayFlow;
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <Flow terminal={t} amount={5000} receiptUuid={receiptUuid} zozizName={REGISTER} guard={selfGuard} complete={completeSpy} back={back} />
    </LanguageProvider>,
  );
  return { back, complete: completeSpy };
}

const stateIs = (s: string) => whenSettled(rig.shell, () => expect(document.querySelector('.term-flow')?.getAttribute('data-state')).toBe(s));

it('pays, saves with the terminal answer and leaves the journal empty', async () => {
  const { complete } = mount();
  expect(isTerminalBusy()).toBe(true);
  await whenSettled(rig.shell, () => expect(complete).toHaveBeenCalledTimes(1));
  expect(complete.mock.calls[0][0]).toMatchObject({ provider: 'halyk', terminalId: 'H-1', method: 'card', txId: rig.ledger.entries[0].txId });
  await whenSettled(rig.shell, async () => expect(await gateway.journal.listTerminalOps()).toEqual([]));
  // Closing runs the dialog's cleanups after the next paint: act runs them now.
  await act(() => cleanup());
  expect(isTerminalBusy()).toBe(false);
});

it('keeps a paid sale whose save failed, and saves it again without a new charge', async () => {
  let ok = false;
  const { complete } = mount(async () => ok);
  await stateIs('saveFail');
  expect(screen.getByRole('alert').textContent).toContain('не проводите оплату заново');
  ok = true;
  fireEvent.click(screen.getByRole('button', { name: 'Повторить сохранение' }));
  await whenSettled(rig.shell, () => expect(complete).toHaveBeenCalledTimes(2));
  expect(complete.mock.calls[1][0]).toEqual(complete.mock.calls[0][0]);
  expect(sim.calls('purchase')).toBe(1);
});

it('a lost answer leaves the result unknown; an idle echo does not clear it, the cashier forgets it', async () => {
  sim.fault('purchase', 'silence');
  const { back } = mount();
  await stateIs('unknown');
  expect(document.body.textContent).toContain('Посмотрите на экран терминала');
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла' }));
  await whenSettled(rig.shell, () => screen.getByRole('button', { name: 'Не прошла — подтверждаю' }));
  const [open] = await gateway.journal.listTerminalOps();
  expect(open.declined).toBeUndefined();
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — подтверждаю' }));
  await whenSettled(rig.shell, () => expect(back).toHaveBeenCalled());
  expect((await gateway.journal.listTerminalOps())[0].declined).toMatchObject({ cashierId: 'k1', byId: 'k1', via: 'self' });
});

it('an open entry of another sale blocks: nothing reaches the terminal', async () => {
  await gateway.journal.putTerminalOp({
    id: 'old',
    kind: 'sale',
    amount: 700,
    receiptUuid: 'r-0',
    terminalId: t.id,
    terminalName: 'Halyk',
    provider: 'halyk',
    at: '2026-12-16T09:00:00Z',
  });
  mount();
  await stateIs('blocked');
  expect(document.body.textContent).toContain('не завершена оплата 700 ₸');
  expect(sim.calls('purchase')).toBe(0);
});
