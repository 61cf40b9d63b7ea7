// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import type { SaleLine } from '../../domain/saleRecords';
import { CartLineRow } from '../cart/CartLineRow';
import { AdminPinGate } from '../../approval/AdminPinGate';
import { AdminPanel } from '../../approval/AdminPanel';
import { AdminApprovalDialog } from '../../approval/AdminApprovalDialog';
import { KEY_CARD_PREFIX, sha256Hex } from '../../approval/keyCard';
import { DiscountDialog } from '../totals/DiscountDialog';
import { PriceTierPicker } from '../totals/PriceTierPicker';

afterEach(cleanup);
const ru = (ui: preact.ComponentChildren) =>
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      {ui}
    </LanguageProvider>,
  );
const milk: SaleLine = { key: 'k1', itemId: 'milk', name: 'Молоко', unit: 'шт', price: 450, qty: 2, addedAt: 0 };

describe('the sale components', () => {
  it('a cart row reports its actions and shows the sum after discount', () => {
    const onAction = vi.fn();
    ru(<CartLineRow line={milk} no={1} isLast canDelete={false} disc={90} onAction={onAction} />);
    expect(screen.getByLabelText('Молоко: скидка').textContent?.replace(/\u00a0/g, ' ')).toBe('810 ₸−90 ₸');
    expect(screen.getByTitle('Удалить — с подтверждением администратора')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Увеличить: Молоко'));
    fireEvent.click(screen.getByTitle('Удалить — с подтверждением администратора'));
    fireEvent.click(screen.getByText('Молоко'));
    expect(onAction.mock.calls.map((c) => c[0])).toEqual(['plus', 'delete', 'select']);
  });

  it('the minus button is disabled at quantity 1', () => {
    ru(<CartLineRow line={{ ...milk, qty: 1 }} no={1} isLast={false} canDelete disc={0} onAction={() => {}} />);
    expect((screen.getByLabelText('Уменьшить: Молоко') as HTMLButtonElement).disabled).toBe(true);
  });

  it('the PIN gate submits by itself at the sixth digit and shows the refusal', async () => {
    const submit = vi.fn(async () => 'Неверный PIN');
    ru(<AdminPinGate submit={submit} />);
    for (const d of '12345') fireEvent.keyDown(window, { key: d, code: `Digit${d}` });
    expect(submit).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: '6', code: 'Digit6' });
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Неверный PIN'));
    expect(submit).toHaveBeenCalledWith('123456');
  });

  it('the PIN gate with self passes the cashier on at once and shows nothing', () => {
    const onSelf = vi.fn();
    const { container } = ru(<AdminPinGate submit={async () => ''} self={{ id: 'c1', name: 'Әсел' }} onSelf={onSelf} />);
    expect(onSelf).toHaveBeenCalledTimes(1);
    expect(container.textContent).toBe('');
  });

  it('the discount dialog refuses over the cap and applies within it', () => {
    const onApply = vi.fn();
    ru(<DiscountDialog lines={[milk]} lineKey="k1" initialTarget="line" receiptDisc={null} maxPct={() => 10} onApply={onApply} onClose={() => {}} />);
    expect(screen.getByText('Максимум 10% · 90 ₸')).toBeTruthy();
    // Pressed on screen: the numpad takes fast keyboard runs for a scanner.
    const press = (label: string) => fireEvent.click(screen.getByRole('button', { name: label }));
    press('2');
    press('0');
    press('Применить');
    expect(screen.getByRole('alert').textContent?.replace(/\u00a0/g, ' ')).toBe('Не больше 10% · 90 ₸');
    fireEvent.click(document.querySelector('.numpad-back')!);
    press('Применить');
    expect(onApply).toHaveBeenCalledWith('line', 'k1', { mode: 'pct', value: 2 });
  });

  it('a locked tier picker calls the refusal', () => {
    const onDenied = vi.fn();
    const tiers = [
      { code: 'retail', name: 'Розница', isDefault: true },
      { code: 'opt', name: 'Опт' },
    ];
    ru(<PriceTierPicker tiers={tiers} pickable={tiers} value="retail" allowed={false} onDenied={onDenied} onChange={() => {}} />);
    fireEvent.click(screen.getByRole('button'));
    expect(onDenied).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  const availability = { desktop: true, transfers: true, purchases: true, scales: false, unlink: true, points: null };
  it('a cashier with only manageTransfers opens the panel without a PIN on the transfers tab', async () => {
    const countPoints = vi.fn(async () => 3);
    ru(
      <AdminPanel
        verifyAdmin={async () => ({ kind: 'forbidden' })}
        self={{ id: 'c1', name: 'Дина', permissions: { manageTransfers: true } }}
        availability={availability}
        countPoints={countPoints}
        renderTab={(tab) => <div data-testid="tab">{tab}</div>}
        onClose={() => {}}
      />,
    );
    await waitFor(() => expect(screen.getByTestId('tab').textContent).toBe('transfers'));
    expect(countPoints).toHaveBeenCalledTimes(1);
  });

  it('without self the panel asks for a PIN for the purpose "panel"', async () => {
    const verifyAdmin = vi.fn(async () => ({ kind: 'approved' as const, cashier: { id: 'boss', name: 'Ержан', isOwner: true } }));
    ru(<AdminPanel verifyAdmin={verifyAdmin} availability={availability} renderTab={(tab) => <div data-testid="tab">{tab}</div>} onClose={() => {}} />);
    expect(screen.getByText('PIN администратора')).toBeTruthy();
    for (const d of '123456') fireEvent.click(screen.getByRole('button', { name: d }));
    await waitFor(() => expect(screen.getByTestId('tab').textContent).toBe('drawer'));
    expect(verifyAdmin).toHaveBeenCalledWith('123456', 'panel');
    fireEvent.click(screen.getByText('Устройство'));
    fireEvent.click(screen.getByText('Отвязать кассу от магазина'));
    expect(screen.getByText('Да, отвязать')).toBeTruthy();
  });

  it('a key card scanned in the approval dialog approves and never reaches the PIN', async () => {
    const code = '77000000000000000042';
    const check = await sha256Hex(await sha256Hex(KEY_CARD_PREFIX + code));
    const verifyAdmin = vi.fn(async () => ({ kind: 'forbidden' as const }));
    const onApproved = vi.fn();
    ru(
      <AdminApprovalDialog
        what="Удалить"
        keys={[{ id: 'k1', userId: 'u1', name: 'Менеджер', permissions: { posDeleteLine: true }, check }]}
        perm="posDeleteLine"
        purpose="delete"
        verifyAdmin={verifyAdmin}
        onApproved={onApproved}
        onClose={() => {}}
      />,
    );
    // The reader's keys 5 ms apart on the page's clock, however busy the machine running the test.
    let clock = 1_000;
    const now = vi.spyOn(performance, 'now').mockImplementation(() => (clock += 5));
    try {
      for (const d of code) fireEvent.keyDown(window, { key: d, code: `Digit${d}` });
      fireEvent.keyDown(window, { key: 'Enter', code: 'Enter' });
    } finally {
      now.mockRestore();
    }
    await waitFor(() => expect(onApproved).toHaveBeenCalledTimes(1));
    expect(onApproved.mock.calls[0][0]).toMatchObject({ userId: 'u1', via: 'key', keyId: 'k1' });
    expect(verifyAdmin).not.toHaveBeenCalled();
    expect(document.querySelector('.admin-pin__dots')?.getAttribute('data-typed')).toBe('1');
  });
});
