// @vitest-environment happy-dom
// The start-up check through the real gateway: what a previous run left is shown one entry at a
// time, what a stored receipt accounts for is removed unseen, and forgetting needs a confirmation.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import type { ApprovalGuard } from '../../sale/approval/approvalGuard';
import { openRig, REGISTER } from '../../tests/terminal-sim/rig';
import type { Rig } from '../../tests/terminal-sim/rig';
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
  await rig.store.putReceipt({ uuid: 'r-3', receiptNo: 3, createdAt: '2026-12-16T09:01:00Z', status: 'pending', payments: [{ method: 'card', amount: 500, terminal: saved.done }] } as never);
  const self: ApprovalGuard = { cashier, keys: [], verifyAdmin: async () => 'drawerNoAccess', self: { ...cashier } };
  const finished = mount(self);

  await waitFor(() => screen.getByText(/не завершена оплата 700 ₸/));
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — забыть' }));
  expect(document.body.textContent).toContain('верните чек из «Отложенных»');
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — подтверждаю' }));

  await waitFor(() => screen.getByText(/провёл оплату 900 ₸/));
  fireEvent.click(screen.getByRole('button', { name: 'OK' }));
  await waitFor(() => expect(finished).toHaveBeenCalled());

  const left = await gateway.journal.listTerminalOps();
  expect(left.map((x) => [x.id, !!x.declined])).toEqual([
    ['open', true],
    ['done', false],
  ]);
  expect(left[0].declined).toMatchObject({ cashierId: 'k1', byId: 'k1', via: 'self' });
});

it('without the drawer right forgetting asks an administrator, and backing out keeps the entry open', async () => {
  await gateway.journal.putTerminalOp(open);
  const guard: ApprovalGuard = { cashier, keys: [], verifyAdmin: async () => 'drawerNoAccess', self: null };
  mount(guard);
  await waitFor(() => screen.getByRole('button', { name: 'Не прошла — забыть' }));
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — забыть' }));
  fireEvent.click(screen.getByRole('button', { name: 'Не прошла — подтвердит администратор' }));
  await waitFor(() => expect(document.body.textContent).toContain('без ответа терминала'));
  fireEvent.click(screen.getAllByRole('button', { name: 'Назад' })[0]);
  expect((await gateway.journal.listTerminalOps())[0].declined).toBeUndefined();
});
