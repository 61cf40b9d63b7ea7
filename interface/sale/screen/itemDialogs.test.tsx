// @vitest-environment happy-dom
// The sale screen's item branches: what a saved edit, a created item and a free-price line do to
// the cart and which notice the cashier sees.
import { cleanup, fireEvent, render, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import type { ItemEditorBackend } from '../../catalogue/items/itemEditor';
import type { EditorItem, SavedItem } from '../../catalogue/items/itemSave';
import { ean13CheckDigit } from '../../foundation/catalog/ean13';
import { routeDialog } from './DialogRouter';
import type { RouterContext } from './routerContext';
import { labelWeight } from './itemDialogs';
import type { SaleDialog } from './useSaleEngine';

afterEach(cleanup);
const ean13 = (body12: string) => body12 + ean13CheckDigit(body12);
const field = (name: string) => document.querySelector<HTMLInputElement>(`.modal [name="${name}"]`)!;
const type = (name: string, value: string) => fireEvent.input(field(name), { target: { value } });
const press = (action: string) => fireEvent.click(document.querySelector(`[data-action="${action}"]`)!);

const AIRAN: EditorItem = { _id: 'i1', name: 'Айран', barcodes: ['4870'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 400 }], minStock: null };

function mount(dialog: SaleDialog, saved: Partial<SavedItem> = {}) {
  const editor: ItemEditorBackend = {
    load: vi.fn(async () => AIRAN),
    save: vi.fn(async (_id, patch) => ({ ...AIRAN, ...patch, ...saved }) as SavedItem),
    create: vi.fn(async (item) => ({ ...item, _id: 'srv-7', ...saved }) as SavedItem),
    autoCode: vi.fn(async () => '2000001'),
    weightCode: vi.fn(async () => ({ barcode: '2100001', plu: 1 })),
    added: vi.fn(),
  };
  const cart = {
    line: (key: string) => (key === 'l1' ? { key, itemId: 'i1', name: 'Айран', unit: 'шт', price: 400, qty: 1, addedAt: 0 } : undefined),
    applyEditedItem: vi.fn(),
    addItems: vi.fn(),
    addFreeLine: vi.fn(),
    addUnsavedLine: vi.fn(() => 'l9'),
  };
  const c = {
    dialog,
    session: { tiers: [{ code: 'retail', name: 'Розница', isDefault: true }], online: true, boot: { settings: {} } },
    callbacks: { itemEditor: editor, onRefreshCatalog: vi.fn(async () => ({ items: [], tiers: [] })) },
    rights: { editItems: true, newItemPrice: true },
    state: { tierCode: 'retail' },
    cart,
    index: () => ({ byBarcode: new Map() }),
    prefixes: () => new Set(['21']),
    toast: vi.fn(),
    open: vi.fn(),
    close: vi.fn(),
  };
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      {routeDialog(c as unknown as RouterContext)}
    </LanguageProvider>,
  );
  return { c, editor, cart };
}

describe('the item dialogs of the sale screen', () => {
  it.each([
    ['saved on the server', {}, 'Сохранено в каталоге: Айран 1л'],
    ['kept on the register', { queued: true }, 'Сохранено на кассе: Айран 1л. В каталог уйдёт, когда будет связь'],
  ])('an edit from a cart line %s renames the lines and closes', async (_name, saved, notice) => {
    const { c, cart } = mount({ kind: 'itemEdit', key: 'l1' }, saved);
    await waitFor(() => expect(field('name').value).toBe('Айран'));
    type('name', 'Айран 1л');
    press('item-save');
    await waitFor(() => expect(cart.applyEditedItem).toHaveBeenCalledWith(expect.objectContaining({ _id: 'i1', name: 'Айран 1л' }), 'i1'));
    expect(c.close).toHaveBeenCalled();
    expect(c.toast).toHaveBeenCalledWith(notice, 'ok');
    expect(c.callbacks.onRefreshCatalog).toHaveBeenCalled();
  });

  it('an edit from the quick panel goes back to it at the same section', async () => {
    const { c } = mount({ kind: 'quickEdit', item: AIRAN as never, section: 's2', edit: true });
    await waitFor(() => expect(field('name').value).toBe('Айран'));
    type('name', 'Айран 1л');
    press('item-save');
    await waitFor(() => expect(c.open).toHaveBeenCalledWith({ kind: 'quick', section: 's2', edit: true }));
  });

  it('a new item for a scanned code is handed to the catalogue and sold', async () => {
    const { c, editor, cart } = mount({ kind: 'itemNew', draft: { barcode: '4870111' }, mode: 'sale' });
    type('name', 'Курт');
    type('price-retail', '250');
    press('item-new-save');
    await waitFor(() => expect(cart.addItems).toHaveBeenCalledWith([expect.objectContaining({ _id: 'srv-7', name: 'Курт', barcodes: ['4870111'], tags: [] })]));
    expect(editor.added).toHaveBeenCalledWith(expect.objectContaining({ _id: 'srv-7' }));
    expect(c.close).toHaveBeenCalled();
    expect(c.toast).toHaveBeenCalledWith('Добавлено в каталог: Курт', 'ok');
  });

  it.each([
    ['with a price, sold at it', '250', { name: 'Курт', price: 250 }, null],
    ['without a price, whose price is asked next', '', { name: 'Курт' }, { kind: 'price', key: 'l9' }],
  ])('a scanned code sold without saving: %s', (_name, price, fields, next) => {
    const { c, editor, cart } = mount({ kind: 'itemNew', draft: { barcode: '4870111' }, mode: 'sale' });
    type('name', 'Курт');
    if (price) type('price-retail', price);
    press('item-sell-only');
    expect(cart.addUnsavedLine).toHaveBeenCalledWith(expect.objectContaining({ ...fields, barcode: '4870111', unit: 'шт' }), 1);
    expect(editor.create).not.toHaveBeenCalled();
    expect(c.open.mock.calls).toEqual(next ? [[next]] : []);
  });

  it('a scale label of this shop is sold at the weight it carries', async () => {
    const label = ean13('210001501234');
    const { cart } = mount({ kind: 'itemNew', draft: { barcode: label }, mode: 'sale' });
    type('name', 'Ет');
    type('price-retail', '4000');
    press('item-new-save');
    await waitFor(() => expect(cart.addItems).toHaveBeenCalledWith([expect.objectContaining({ barcodes: ['2100015'], unit: 'кг' })], 1.234, false));
  });

  it.each([
    ['a scale label of this shop', ean13('210001501234'), 1.234],
    ['another prefix', ean13('220001501234'), null],
    ['a label without weight', ean13('210001500000'), null],
    ['a broken check digit', '2100015012340', null],
  ])('the weight of %s', (_name, code, kg) => {
    expect(labelWeight(code, new Set(['21']))).toBe(kg);
  });

  it('a name from the search is no code to sell unsaved', () => {
    mount({ kind: 'itemNew', draft: { name: 'Курт' }, mode: 'sale' });
    expect(document.querySelector('[data-action="item-sell-only"]')).toBeNull();
  });

  it('a free-price item becomes a line of its own', () => {
    const { c, cart } = mount({ kind: 'universal' });
    type('name', 'Пакет');
    type('price', '15');
    type('qty', '2');
    fireEvent.keyDown(field('qty'), { key: 'Enter' });
    expect(cart.addFreeLine).toHaveBeenCalledWith('Пакет', 15, 2);
    expect(c.close).toHaveBeenCalled();
  });
});
