// @vitest-environment happy-dom
// The drawer tab against a real SQLite store: the figures, the entry checks, a save that fails and
// is retried as the same move, and the history.
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import { openLocalStore } from '../../foundation/store';
import type { ShopScopedStore } from '../../foundation/store';
import { forgetVault } from '../../server/link/vault';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { CashDrawerPanel } from './CashDrawerPanel';
import { cashMoveAction } from './cashMoveAction';
import type { CashMoveRequest } from './cashMoveAction';
import { listCashMoves, loadDrawerState, saveCashMove } from './cashMoves';

let shell: FakeShell;
let store: ShopScopedStore;
beforeEach(async () => {
  forgetVault();
  shell = installFakeShell({ commands: fakeVaultCommands(fixedVaultKey('panel')) });
  store = await openLocalStore({ call: (n, a) => shell.invoke(n, a), scope: { shopId: 'shop-1' } });
});
afterEach(() => {
  cleanup();
  shell.dispose();
});

const plain = (s: string | null | undefined) => (s ?? '').replace(/\u00a0/g, ' ');
const text = () => plain(document.body.textContent);
const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
const tap = (el: Element) => {
  fireEvent.pointerDown(el);
  fireEvent.click(el, { detail: 1 });
};
const type = (digits: string) => {
  for (const d of digits) tap([...document.querySelectorAll('.numpad-key')].find((b) => b.textContent === d)!);
};
const save = () => tap(document.querySelector('.numpad-ok')!);

function mount(move: (r: CashMoveRequest) => Promise<void>) {
  let n = 0;
  const kicks: number[] = [];
  const loads = { count: 0 };
  const tree = () => (
    <LanguageProvider lang="ru" setLang={() => {}}>
      <CashDrawerPanel
        admin={{ id: 'a1', name: 'Әкімші' }}
        loadState={() => (loads.count++, loadDrawerState(store))}
        move={move}
        newUuid={() => `entry-${++n}`}
        canOpenDrawer
        openDrawer={() => kicks.push(1)}
        refund={() => undefined}
        reloadMs={3_600_000}
      />
    </LanguageProvider>
  );
  const view = render(tree());
  return { kicks, loads, again: () => view.rerender(tree()) };
}

it('without an opening amount only the opening amount can be entered', async () => {
  mount(cashMoveAction({ store, now: () => '2026-03-01T09:00:00.000Z', requestSync: () => undefined }));
  await screen.findByText('Начальная сумма не задана. Задайте её в начале смены.');
  expect(button('Внести').disabled).toBe(true);
  expect(button('Изъять').disabled).toBe(true);
  expect(text()).toContain('Операций пока нет');
  fireEvent.click(button('Начальная сумма'));
  expect(text()).toContain('Сколько сейчас денег в ящике');
  type('0');
  save();
  await screen.findByText('Должно быть в ящике');
  expect((await listCashMoves(store)).map((m) => [m.kind, m.amount])).toEqual([['set', 0]]);
});

it('checks a withdrawal against the drawer, and a failed save is retried as the same move', async () => {
  await saveCashMove(store, { uuid: 's', kind: 'set', amount: 10_000, userId: 'a1', userName: 'Әкімші', at: '2026-03-01T09:00:00.000Z', status: 'synced' });
  await store.putRecord('refunds', 'rf', '2026-03-01T10:00:00.000Z', 'pending', {
    uuid: 'rf',
    createdAt: '2026-03-01T10:00:00.000Z',
    method: 'cash',
    total: 200,
    lines: [],
  } as never);
  const action = cashMoveAction({ store, now: () => '2026-03-01T11:00:00.000Z', requestSync: () => undefined, tokenFor: () => 'tok-a1' });
  let fail = true;
  const asked: string[] = [];
  mount(async (r) => {
    asked.push(r.uuid);
    if (fail) {
      fail = false;
      throw new Error('Не сохранилось');
    }
    await action(r);
  });
  await screen.findByText('9 800 ₸');
  expect(text()).toContain('Возвраты наличными');
  fireEvent.click(button('Изъять'));
  type('10000');
  save();
  await screen.findByText('В ящике только 9 800 ₸');
  expect(asked).toEqual([]);
  tap(document.querySelector('.numpad-back')!);
  save();
  await screen.findByText('Не сохранилось');
  save();
  await screen.findByText('Должно быть в ящике');
  expect(asked).toEqual(['entry-1', 'entry-1']);
  expect(text()).toContain('8 800 ₸');
  const rows = [...document.querySelectorAll('.drawer-move')].map((li) => plain(li.textContent));
  expect(rows[0]).toMatch(/^Изъято.*Әкімші.*не отправлено−1 000 ₸$/);
  expect(rows[1]).toMatch(/^Начальная сумма.*10 000 ₸$/);
  expect(rows[1]).not.toContain('не отправлено');
});

it('a deposit of nothing is refused; the drawer opens from the panel', async () => {
  await saveCashMove(store, { uuid: 's', kind: 'set', amount: 100, userId: 'a1', userName: 'Әкімші', at: '2026-03-01T09:00:00.000Z', status: 'synced' });
  const { kicks, loads, again } = mount(async () => undefined);
  await waitFor(() => expect(button('Внести').disabled).toBe(false));
  // A parent drawn again with a new loader does not read the store again: only the timer and saves do.
  again();
  again();
  await loadDrawerState(store);
  expect(loads.count).toBe(1);
  fireEvent.click(button('Открыть ящик'));
  expect(kicks).toEqual([1]);
  fireEvent.click(button('Внести'));
  save();
  await screen.findByText('Введите сумму');
  fireEvent.click(button('Назад'));
  await screen.findByText('Должно быть в ящике');
});
