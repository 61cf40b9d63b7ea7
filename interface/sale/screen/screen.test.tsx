// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import type { SaleLine } from '../../domain/saleRecords';
import { CartTable } from './CartTable';
import { routeDialog } from './DialogRouter';
import type { RouterContext } from './routerContext';
import { SaleClock } from './SaleClock';
import type { SaleDialog } from './useSaleEngine';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});
const ru = (ui: preact.ComponentChildren) =>
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      {ui}
    </LanguageProvider>,
  );
const lines = (n: number): SaleLine[] =>
  Array.from({ length: n }, (_, i) => ({ key: `k${i}`, itemId: `i${i}`, name: `Товар ${i}`, unit: 'шт', price: 100, qty: 1, addedAt: i }));

describe('the dialog router', () => {
  it.each<SaleDialog['kind']>(['itemEdit', 'quickEdit', 'itemNew'])(
    '%s opens the plain notice while the register has no item editor, and OK closes it',
    (kind) => {
      const close = vi.fn();
      const c = { dialog: { kind } as SaleDialog, close, callbacks: {}, rights: { editItems: true } } as unknown as RouterContext;
      ru(<>{routeDialog(c)}</>);
      expect(screen.getByText('Пока недоступно')).toBeTruthy();
      fireEvent.click(screen.getByText('OK'));
      expect(close).toHaveBeenCalledTimes(1);
    },
  );
});

describe('the names offered for an unknown code', () => {
  it('a chosen name renames the line and asks its price; keeping the name only closes', () => {
    const cart = { renameLine: vi.fn() };
    const open = vi.fn();
    const close = vi.fn();
    const dialog = { kind: 'newName', key: 'k1', code: '4870009', names: ['Айран 1 л', 'Айран 0,5 л'] } as SaleDialog;
    ru(<>{routeDialog({ dialog, cart, open, close } as unknown as RouterContext)}</>);
    expect(screen.getByText('Нет в каталоге: 4870009')).toBeTruthy();
    fireEvent.click(screen.getByText('Айран 0,5 л'));
    expect(cart.renameLine).toHaveBeenCalledWith('k1', 'Айран 0,5 л');
    expect(open).toHaveBeenCalledWith({ kind: 'price', key: 'k1' });
    fireEvent.click(screen.getByText('Оставить «Жаңа тауар»'));
    expect(close).toHaveBeenCalledTimes(1);
    expect(cart.renameLine).toHaveBeenCalledTimes(1);
  });
});

describe('the warning before the shift ends', () => {
  it.each([
    [false, ['Отложенные (2)', 'Остаться', 'Всё равно выйти'], 'Отложенных клиентов: 2.'],
    [true, ['Отложенные (2)', 'Остаться'], 'Пока есть незавершённые чеки (3)'],
  ])('blocking %s offers %j', (blocking, buttons, text) => {
    const shift = { logoutWithReport: vi.fn(async () => undefined) };
    const open = vi.fn();
    const dialog = { kind: 'heldWarn', blocking, n: blocking ? 3 : 2, held: 2 } as SaleDialog;
    ru(<>{routeDialog({ dialog, open, close: vi.fn(), pay: { shift } } as unknown as RouterContext)}</>);
    expect([...document.querySelectorAll('.held-warn__actions button')].map((b) => b.textContent)).toEqual(buttons);
    expect(document.querySelector('.held-warn p')?.textContent).toContain(text);
    fireEvent.click(screen.getByText('Отложенные (2)'));
    expect(open).toHaveBeenCalledWith({ kind: 'held' });
    if (!blocking) {
      fireEvent.click(screen.getByText('Всё равно выйти'));
      expect(shift.logoutWithReport).toHaveBeenCalledTimes(1);
    }
  });
});

describe('the receipt code after a sale', () => {
  it('holds the receipt page on the public base and closes with its button', () => {
    const close = vi.fn();
    const receipt = { uuid: 'r-1', receiptNo: 7, total: 1500, change: 500 };
    const c = {
      dialog: { kind: 'qr', receipt } as unknown as SaleDialog,
      close,
      session: { publicBase: 'https://app.example.kz', online: false },
    } as unknown as RouterContext;
    ru(<>{routeDialog(c)}</>);
    expect(document.querySelector('.receipt-qr')?.getAttribute('aria-label')).toBe('https://app.example.kz/checkview/r-1');
    expect(document.querySelector('.receipt-qr-offline')).toBeTruthy();
    fireEvent.click(document.querySelector('.receipt-qr-dialog .btn.primary') as HTMLElement);
    expect(close).toHaveBeenCalledTimes(1);
  });
});

// Rendering 79 whole rows in the test page takes a few seconds on a busy machine.
describe('the cart table', { timeout: 20_000 }, () => {
  it.each([
    [79, 79, false],
    [80, 18, true],
    [1000, 18, true],
  ])('with %i lines renders %i rows (virtual: %s)', async (count, rendered, virtual) => {
    const { container } = ru(<CartTable lines={lines(count)} currentKey={null} scroll={null} quick={false} canDelete discOf={() => 0} onAction={() => {}} />);
    const table = container.querySelector('.cart-table') as HTMLElement;
    // The test page lays nothing out: the view is as high as the window said it is.
    Object.defineProperty(table, 'clientHeight', { value: 600, configurable: true });
    fireEvent.scroll(table);
    await waitFor(() => expect(container.querySelectorAll('.cart-row')).toHaveLength(rendered));
    expect(table.dataset.virtual === '1').toBe(virtual);
    const spacer = [...container.querySelectorAll<HTMLElement>('.cart-spacer')].map((s) => s.style.height);
    expect(spacer).toEqual(virtual ? [`${(count - 18) * 61}px`] : []);
  });
});

describe('the sale clock', () => {
  it('repaints just after each minute turns', () => {
    vi.useFakeTimers();
    let now = new Date(2026, 2, 9, 7, 5, 58).getTime();
    const clock = () => now;
    ru(<SaleClock now={clock} />);
    expect(screen.getByText('07:05')).toBeTruthy();
    expect(screen.getByText('09.03')).toBeTruthy();
    now += 2_000;
    act(() => void vi.advanceTimersByTime(1_000));
    expect(screen.getByText('07:05')).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1_050));
    expect(screen.getByText('07:06')).toBeTruthy();
  });
});
