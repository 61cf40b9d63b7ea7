// The search field of the sale screen with its result list: name, first barcode and price in the
// current tier, the other tiers' prices for a cashier who may switch tiers, and, when nothing is
// found, the row that starts a new item.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { useOnScreenKeyboard } from '../../foundation/input/OnScreenKeyboard';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { formatMoney } from '../../foundation/values/formatting';
import type { SaleSearch } from './useSaleSearch';
import './search.css';

export interface OtherTierPrice {
  code: string;
  name: string;
  colour: string | null;
  price: number;
}

export interface SearchBarProps {
  search: SaleSearch;
  touch: boolean;
  priceOf(item: CatalogItem): number;
  otherPrices(item: CatalogItem): OtherTierPrice[];
  /** Present when the cashier may create items: the row under an empty result. */
  onNewItem?(draft: { barcode: string } | { name: string }): void;
}

const ALL_DIGITS = /^\d+$/;

export function SearchBar({ search, touch, priceOf, otherPrices, onNewItem }: SearchBarProps) {
  const t = useTranslator();
  const keyboard = useOnScreenKeyboard();
  const listRef = useRef<HTMLDivElement>(null);
  const { field, view, inputRef } = search;
  const listing = field.listing();
  const chosen = field.chosenRow();
  const label = !touch ? t('searchAny') : view.panelOpen ? t('searchActive') : t('searchPlaceholder');

  // Above the on-screen keyboard the list ends where the keyboard begins.
  useLayoutEffect(() => {
    const list = listRef.current;
    if (!list) return;
    if (!keyboard.open) {
      list.style.maxHeight = '';
      return;
    }
    const keyboardTop = document.querySelector('.vkb')?.getBoundingClientRect().top ?? window.innerHeight;
    list.style.maxHeight = `${Math.max(120, keyboardTop - list.getBoundingClientRect().top - 8)}px`;
  });
  // The arrow-key choice stays in sight.
  useLayoutEffect(() => {
    listRef.current?.querySelector('.search-row.is-on')?.scrollIntoView({ block: 'nearest' });
  }, [view.highlight]);

  const query = view.query.trim();
  const newDraft = ALL_DIGITS.test(query) ? { barcode: query } : { name: query };
  return (
    <div class="searchbar__field search" data-novkb="">
      <input
        ref={inputRef}
        class="search__input"
        type="text"
        name="search"
        autoFocus
        autoComplete="off"
        autoCorrect="off"
        autoCapitalize="off"
        spellcheck={false}
        placeholder={label}
        aria-label={label}
        onInput={() => field.onInput()}
        onKeyDown={(e) => {
          if (field.onKey(e)) e.preventDefault();
        }}
        onPointerUp={() => field.tap()}
        onBlur={() => search.focus()}
      />
      {listing.rows && (
        <div ref={listRef} class="search__list" role="listbox" data-rows={listing.rows.length}>
          {listing.rows.map((item, i) => (
            <button
              key={item._id}
              type="button"
              role="option"
              aria-selected={i === chosen}
              class={i === chosen ? 'search-row is-on' : 'search-row'}
              data-item={item._id}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => field.pick(item)}
            >
              <span class="search-row__name">{item.name}</span>
              <small class="search-row__code">{item.barcodes?.[0] ?? ''}</small>
              <span class="search-row__tiers">
                {otherPrices(item).map((p) => (
                  <small key={p.code} style={p.colour ? { color: p.colour } : undefined}>
                    {p.name} {formatMoney(p.price)}
                  </small>
                ))}
              </span>
              <b class="search-row__price">{formatMoney(priceOf(item))}</b>
            </button>
          ))}
          {listing.rows.length === 0 && (
            <>
              <div class="search__nothing">{t('nothingFound')}</div>
              {onNewItem && (
                <button
                  type="button"
                  class="search-row search-row--new"
                  data-action="new-from-search"
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => {
                    field.clear();
                    onNewItem(newDraft);
                  }}
                >
                  {t('itemNewFromSearch', { q: query })}
                </button>
              )}
            </>
          )}
        </div>
      )}
    </div>
  );
}
