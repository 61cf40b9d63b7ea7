// @vitest-environment happy-dom
// The administrator panel's purchase tab as the sale screen mounts it: the new item button is
// there when the register has an item editor, and an item made there joins the catalogue.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { ItemEditorBackend } from '../../catalogue/items/itemEditor';
import { buildCatalogIndex } from '../../foundation/catalog/catalogIndex';
import { LanguageProvider } from '../../foundation/i18n';
import { whenSettled, workTracker } from '../../tests/fakeShell/settled';
import { routeDialog } from './DialogRouter';
import type { RouterContext } from './routerContext';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

const clerk = { id: 'c2', name: 'Берік', permissions: { managePurchases: true, editItems: true } };

// The server calls and the PIN check below are the panel's outside work: checks run once it is over.
let work = workTracker();

const milk = { _id: 'milk', name: 'Сүт', unit: 'шт', barcodes: ['4870001'], sellPrice: [{ tierCode: 'retail', value: 450 }] };

function mount(withEditor: boolean) {
  work = workTracker();
  const track = work.track;
  const added = vi.fn();
  const editor = { added } as unknown as ItemEditorBackend;
  const api = {
    purchases: () => ({
      meta: track(async () => ({ points: [], suppliers: [] })),
      costs: track(async () => ({ costs: { milk: { last: 300, avg: 300 } } })),
      create: vi.fn(),
    }),
    transfers: () => ({ list: track(async () => ({ transfers: [], points: [] })) }),
    createItem: vi.fn(track(async (_cashierId: string, item: Record<string, unknown>) => ({ item: { ...item, _id: 'srv-9' } }))),
    autoCode: vi.fn(),
    weightCode: vi.fn(),
  };
  const c = {
    dialog: { kind: 'admin' },
    // A cashier without the panel's rights: the panel asks for an administrator's PIN first.
    session: {
      demo: false,
      api,
      cashier: { id: 'c1', name: 'Айгүл' },
      tiers: [{ code: 'retail', name: 'Розница', isDefault: true }],
      boot: { pointOfSale: { _id: 'p1', name: 'Орталық' } },
      settings: { printer: { kind: 'none' } },
    },
    callbacks: { verifyAdmin: track(async () => ({ kind: 'approved', cashier: clerk })), itemEditor: withEditor ? editor : undefined },
    index: () => buildCatalogIndex([milk]),
    prefixes: () => new Set(['21']),
    close: vi.fn(),
  };
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      {routeDialog(c as unknown as RouterContext)}
    </LanguageProvider>,
  );
  return { api, added };
}

async function openPurchaseTab() {
  for (const d of '123456') fireEvent.click(screen.getByRole('button', { name: d }));
  await whenSettled(work, () => expect(document.querySelector('.purchase-panel')).toBeTruthy());
}

describe('the purchase tab of the administrator panel', () => {
  it('without an item editor offers no new item button', async () => {
    mount(false);
    await openPurchaseTab();
    expect(screen.queryByRole('button', { name: 'Товар' })).toBeNull();
  });

  it('with one, an item made there is created on the server and handed to the catalogue', async () => {
    const { api, added } = mount(true);
    await openPurchaseTab();
    fireEvent.click(screen.getByRole('button', { name: 'Товар' }));
    const input = (name: string) => document.querySelector<HTMLInputElement>(`.modal [name="${name}"]`)!;
    fireEvent.input(input('name'), { target: { value: 'Айран' } });
    fireEvent.input(input('price-retail'), { target: { value: '400' } });
    fireEvent.click(document.querySelector('[data-action="item-new-save"]')!);
    await whenSettled(work, () => expect(document.querySelector('.number-step-title')?.textContent).toBe('Айран · количество'));
    expect(api.createItem).toHaveBeenCalledWith('c2', expect.objectContaining({ name: 'Айран' }), expect.any(String));
    expect(added).toHaveBeenCalledWith(expect.objectContaining({ _id: 'srv-9', name: 'Айран', tags: [] }));
  });

  it('the price page of a line shows the markup of the sell price over the typed cost', async () => {
    mount(false);
    await openPurchaseTab();
    const field = screen.getByPlaceholderText('Сканируйте штрихкод или введите название');
    fireEvent.input(field, { target: { value: '4870001' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.click(document.querySelector('.numpad-ok')!);
    await whenSettled(work, () => expect(document.body.textContent).toContain('Цена продажи'));
    const hint = () => document.querySelector('.item-markup')?.textContent;
    expect(hint()).toBe('Наценка: 50 %');
    fireEvent.click(document.querySelector('.numpad-reset')!);
    for (const d of '500') fireEvent.click([...document.querySelectorAll('.numpad-key')].find((b) => b.textContent === d)!);
    expect(hint()).toBe('Цена ниже закупочной');
  });
});
