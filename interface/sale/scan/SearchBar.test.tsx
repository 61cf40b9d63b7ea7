// @vitest-environment happy-dom
import { cleanup, fireEvent, render, waitFor } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { buildCatalogIndex } from '../../foundation/catalog/catalogIndex';
import { LanguageProvider } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { SearchBar, type SearchBarProps } from './SearchBar';
import { searchListing } from './searchResults';
import { useSaleSearch } from './useSaleSearch';

afterEach(cleanup);

const ITEMS = [
  {
    _id: 'kefir',
    name: 'Кефир 1 л',
    unit: 'шт',
    barcodes: ['4870001000048'],
    sellPrice: [
      { tierCode: 'retail', value: 520 },
      { tierCode: 'opt', value: 480 },
    ],
  },
  { _id: 'kumis', name: 'Қымыз 0,5 л', unit: 'шт', barcodes: ['4870001000055'], sellPrice: [{ tierCode: 'retail', value: 900 }] },
] as CatalogItem[];
const index = buildCatalogIndex(ITEMS);

function Screen(props: { add(item: CatalogItem): void; onNewItem?: SearchBarProps['onNewItem'] }) {
  const search = useSaleSearch({
    touch: false,
    dialogKind: null,
    listing: (q) => searchListing(index, q, { prefixes: new Set() }),
    resolve: () => undefined,
    add: props.add,
  });
  return (
    <SearchBar
      search={search}
      touch={false}
      priceOf={(i) => i.sellPrice[0].value}
      otherPrices={(i) => i.sellPrice.slice(1).map((p) => ({ code: p.tierCode, name: 'Көтерме', colour: '#7c3aed', price: p.value }))}
      onNewItem={props.onNewItem}
    />
  );
}

const mount = (props: Parameters<typeof Screen>[0]) => {
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <Screen {...props} />
    </LanguageProvider>,
  );
  return document.querySelector('.search__input') as HTMLInputElement;
};
const typeInto = (input: HTMLInputElement, text: string) => {
  input.value = text;
  fireEvent.input(input);
};

describe('the search list', () => {
  it('shows each hit with its code, its price and the other tiers; a click sells it and empties the field', async () => {
    const add = vi.fn();
    const input = mount({ add });
    typeInto(input, 'кефир');
    await waitFor(() => expect(document.querySelectorAll('.search-row')).toHaveLength(1));
    const row = document.querySelector('.search-row') as HTMLElement;
    expect(row.querySelector('.search-row__code')?.textContent).toBe('4870001000048');
    const other = row.querySelector('.search-row__tiers small') as HTMLElement;
    expect(other.textContent?.replace(/\u00a0/g, ' ')).toBe('Көтерме 480 ₸');
    expect(other.style.color).toBe('#7c3aed');
    fireEvent.click(row);
    expect(add).toHaveBeenCalledWith(ITEMS[0]);
    expect(input.value).toBe('');
    expect(document.querySelector('.search__list')).toBeNull();
  });

  it.each([
    ['кумыс2', { name: 'кумыс2' }],
    ['999', { barcode: '999' }],
  ])('finds nothing for %s and offers a new item with the draft %j', async (query, draft) => {
    const onNewItem = vi.fn();
    const input = mount({ add: vi.fn(), onNewItem });
    typeInto(input, query);
    await waitFor(() => expect(document.querySelector('.search__nothing')?.textContent).toBe('Ничего не найдено'));
    fireEvent.click(document.querySelector('[data-action="new-from-search"]') as HTMLElement);
    expect(onNewItem).toHaveBeenCalledWith(draft);
    expect(input.value).toBe('');
  });

  it('offers no new item to a cashier who may not create one', async () => {
    const input = mount({ add: vi.fn() });
    typeInto(input, 'жоқ');
    await waitFor(() => expect(document.querySelector('.search__nothing')).not.toBeNull());
    expect(document.querySelector('[data-action="new-from-search"]')).toBeNull();
  });
});
