// @vitest-environment happy-dom
// The start-up check through the real gateway: what a previous run left is shown one entry at a
// time, what a stored receipt accounts for is removed unseen, and forgetting needs a confirmation.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import { whenSettled } from '../../tests/fakeShell/settled';
import type { ApprovalGuard } from '../../approval/approvalGuard';
import { openRig, REGISTER } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import { createTerminalGateway } from '../terminalGateway';
import type { JournalTerminalGateway } from '../terminalGateway';
import type { TerminalOp } from './journal';

let rig: Rig;
let gateway: JournalTerminalGateway;
beforeEach(async () => {
  rig = await openRig();
  gateway = createTerminalGateway(rig.store, rig.driver, rig.timers);
});
afterEach(async () => {
  cleanup();
  await rig.close();
});

const base = { kind: 'sale' as const, terminalId: 't-1', terminalName: 'Halyk', provider: 'halyk' as const, at: '2026-12-16T09:00:00Z' };
const paid = { provider: 'halyk' as const, terminalName: 'Halyk', method: 'card' as const, txId: 'rrn-1' };
const open: TerminalOp = { ...base, id: 'open', amount: 700, receiptUuid: 'r-1' };
const done: TerminalOp = { ...base, id: 'done', amount: 900, receiptUuid: 'r-2', done: paid, doneAt: '2026-12-10T09:00:00Z' };
const saved: TerminalOp = { ...base, id: 'saved', amount: 500, receiptUuid: 'r-3', done: { ...paid, txId: 'rrn-3' } };

function mount(guard: ApprovalGuard) {
  const done = vi.fn();
  const Recovery = gateway.Recovery;
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <Recovery guard={guard} zozizName={REGISTER} done={done} />
    </LanguageProvider>,
  );
  return done;
}

const cashier = { id: 'k1', name: 'Айгүл' };

it('shows the open and the days-old done entry, not the one a stored receipt accounts for', async () => {
  for (const op of [open, done, saved]) await gateway.journal.putTerminalOp(op);
  await rig.store.putReceipt({
    uuid: 'r-3',
    receiptNo: 3,
    createdAt: '2026-12-16T09:01:00Z',
    status: 'pending',
    payments: [{ method: 'card', amount: 500, terminal: saved.done }],
  } as never);
  const self: ApprovalGuard = { cashier, keys: [], verifyAdmin: async () => ({ kind: 'forbidden' as const }), self: { ...cashier } };
  const finished = mount(self);

  await whenSettled(rig.shell, () => screen.getByText(/не завершена оплата 700 ₸/));
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — забыть' }));
  expect(document.body.textContent).toContain('верните чек из «Отложенных»');
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — подтверждаю' }));

  await whenSettled(rig.shell, () => screen.getByText(/провёл оплату 900 ₸/));
  fireEvent.click(screen.getByRole('button', { name: 'OK' }));
  await whenSettled(rig.shell, () => expect(finished).toHaveBeenCalled());

  const left = await gateway.journal.listTerminalOps();
  expect(left.map((x) => [x.id, !!x.declined])).toEqual([
    ['open', true],
    ['done', false],
  ]);
  expect(left[0].declined).toMatchObject({ cashierId: 'k1', byId: 'k1', via: 'self' });
});

it('without the drawer right forgetting asks an administrator, and backing out keeps the entry open', async () => {
  await gateway.journal.putTerminalOp(open);
  const guard: ApprovalGuard = { cashier, keys: [], verifyAdmin: async () => ({ kind: 'forbidden' as const }), self: null };
  mount(guard);
  await whenSettled(rig.shell, () => screen.getByRole('button', { name: 'Не прошла — забыть' }));
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — забыть' }));
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — подтвердит администратор' }));
  await whenSettled(rig.shell, () => expect(document.body.textContent).toContain('без ответа терминала'));
  fireEvent.click(screen.getAllByRole('button', { name: 'Назад' })[0]);
  expect((await gateway.journal.listTerminalOps())[0].declined).toBeUndefined();
});

describe('for the entries the held carts queued', () => {
  function mountView(queue: TerminalOp[], guard: ApprovalGuard) {
    const onDone = vi.fn();
    const View = gateway.RecoveryView;
    render(
      <LanguageProvider lang="ru" setLang={() => {}}>
        <View queue={queue} guard={guard} zozizName={REGISTER} onDone={onDone} />
      </LanguageProvider>,
    );
    return onDone;
  }
  const self: ApprovalGuard = { cashier, keys: [], verifyAdmin: async () => ({ kind: 'forbidden' as const }), self: { ...cashier } };

  async function kaspiEntry(outcome: 'success' | 'unknown') {
    const sim = await rig.kaspi('127.0.0.2', 'K-1');
    const t = await rig.saved(sim, { bankId: 'K-1' });
    sim.processes.set('p-1', { id: 'p-1', kind: 'purchase', amount: 700, method: 'card', polls: 5, outcome: 'success', txId: 'rrn-9', recorded: true });
    if (outcome === 'unknown') sim.unknownUntilActualize = true;
    if (outcome === 'unknown') sim.fault('actualize', 'silence');
    const entry: TerminalOp = { ...open, terminalId: t.id, terminalName: 'Kaspi', provider: 'kaspi', processId: 'p-1' };
    await gateway.journal.putTerminalOp(entry);
    return { sim, entry };
  }

  it('shows only the queued entries still in the journal', async () => {
    for (const op of [open, done]) await gateway.journal.putTerminalOp(op);
    const other: TerminalOp = { ...open, id: 'gone' };
    const finished = mountView([other, done], self);
    await whenSettled(rig.shell, () => screen.getByText(/провёл оплату 900 ₸/));
    expect(document.body.textContent).not.toContain('700');
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    await whenSettled(rig.shell, () => expect(finished).toHaveBeenCalled());
  });

  it('a Kaspi entry the recheck finds paid stays on screen as paid, for its held receipt to be paid again', async () => {
    const { entry } = await kaspiEntry('success');
    const finished = mountView([entry], self);
    await whenSettled(rig.shell, () => screen.getByRole('button', { name: 'Спросить терминал ещё раз' }));
    fireEvent.click(screen.getByRole('button', { name: 'Спросить терминал ещё раз' }));
    await whenSettled(rig.shell, () => screen.getByText(/провёл оплату 700 ₸/));
    expect((await gateway.journal.listTerminalOps())[0].done).toMatchObject({ provider: 'kaspi', txId: 'rrn-9' });
    expect(finished).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'OK' }));
    await whenSettled(rig.shell, () => expect(finished).toHaveBeenCalled());
  });

  it('a Kaspi entry the terminal still cannot tell about stays open', async () => {
    const { entry } = await kaspiEntry('unknown');
    mountView([entry], self);
    await whenSettled(rig.shell, () => screen.getByRole('button', { name: 'Спросить терминал ещё раз' }));
    fireEvent.click(screen.getByRole('button', { name: 'Спросить терминал ещё раз' }));
    await whenSettled(rig.shell, () => screen.getByText('Терминал всё ещё не ответил о той операции'));
    expect((await gateway.journal.listTerminalOps())[0]).toMatchObject({ id: 'open', processId: 'p-1' });
    expect((await gateway.journal.listTerminalOps())[0].done).toBeUndefined();
  });
});
