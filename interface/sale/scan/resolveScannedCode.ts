// What a scanned or typed code does on the sale screen, in a fixed order: layout repair, key card
// (refused here), barcode, loyalty card, weight barcode, PLU, web link, name search, unknown code.
// Everything but the key-card check answers in the same turn, so a scan reaches the cart at once.
import type { CatalogIndex } from '../../foundation/catalog/catalogIndex';
import { findByBarcode, findByPlu } from '../../foundation/catalog/lookup';
import { looksLikeLink } from '../../foundation/catalog/link';
import { CatalogSearch } from '../../foundation/catalog/search';
import { decodeWeightBarcode } from '../../foundation/catalog/weightBarcode';
import type { Translate } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { isWeightUnit } from '../../foundation/values/units';
import type { ToastKind } from '../../foundation/ui/toastQueue';
import type { LoyaltyCard } from '../../domain/saleRecords';
import type { SaleCart } from '../cart/saleCart';
import { isAdminKeyCard } from '../../approval/keyCard';
import type { AdminKey } from '../../domain/adminKey';
import { saleRights, type RightsHolder } from '../../domain/rights';
import { findCard } from '../totals/cards';

/** What the new-item dialog starts from; `lineKey` names the cart line it turns into a catalogue line. */
export interface ItemNewDialog {
  kind: 'itemNew';
  draft: { barcode?: string; name?: string; price?: number };
  /** "sale" puts what is made into the cart; "plain" (the top bar) only saves, item after item. */
  mode: 'sale' | 'plain';
  lineKey?: string;
}

export type ScanDialog = { kind: 'pickBarcode'; items: CatalogItem[] } | ItemNewDialog;

export interface ScanDeps {
  index(): CatalogIndex;
  scalePrefixes(): ReadonlySet<string>;
  settings(): { pluSearch?: boolean; barcodeSearch?: boolean };
  shop(): { unknownBarcodeNewItem?: unknown };
  cards(): readonly LoyaltyCard[];
  keys(): readonly AdminKey[];
  cashier(): RightsHolder;
  /** An item editor is present (the sale screen has one). */
  hasItemEditor(): boolean;
  cart: Pick<SaleCart, 'addItems' | 'addUnknownCode' | 'hasUnknownLine' | 'applyCard' | 'setLastSale'>;
  checkKeyCard(keys: readonly AdminKey[], code: string): Promise<{ key: AdminKey } | null>;
  repair(text: string): string;
  clearSearch(): void;
  openDialog(dialog: ScanDialog): void;
  suggestNames?(lineKey: string, code: string): void;
  beeps: { notFound(): void; newItem(): void; choose(): void };
  toast(text: string, kind: ToastKind): void;
  t: Translate;
}

const LETTER = /\p{L}/u;

/** Weigh first only for weight units, so litres and metres get quantity 1 from a scan. */
export function addScanned(cart: ScanDeps['cart'], item: CatalogItem): void {
  cart.addItems([item], 1, true, isWeightUnit);
}

export function resolveScannedCode(deps: ScanDeps, text: string, typed = false, skipKeyCard = false): void | Promise<void> {
  const code = deps.repair(text.trim());
  if (!code) return;

  if (!skipKeyCard && isAdminKeyCard(code) && deps.keys().length > 0) {
    deps.clearSearch();
    return deps.checkKeyCard(deps.keys(), code).then(
      (hit) => {
        if (!hit) return resolveScannedCode(deps, code, typed, true);
        deps.beeps.notFound();
        deps.toast(deps.t('keyOutside'), 'info');
      },
      () => resolveScannedCode(deps, code, typed, true),
    );
  }

  const items = findByBarcode(deps.index(), code);
  deps.clearSearch();
  if (items.length > 1) {
    deps.beeps.choose();
    deps.openDialog({ kind: 'pickBarcode', items: [...items] });
    return;
  }
  if (items.length === 1) {
    addScanned(deps.cart, items[0]);
    return;
  }

  const card = findCard(deps.cards(), code);
  if (card) {
    deps.cart.applyCard(card);
    return;
  }
  const weighed = decodeWeightBarcode(deps.index(), code, deps.scalePrefixes());
  if (weighed) {
    deps.cart.addItems([weighed.item], weighed.qty, false);
    return;
  }
  const settings = deps.settings();
  if (settings.pluSearch === true) {
    const plu = findByPlu(deps.index(), code);
    if (plu) {
      deps.cart.addItems([plu]);
      return;
    }
  }
  if (looksLikeLink(code)) {
    deps.beeps.notFound();
    deps.toast(deps.t('scannedLink'), 'error');
    return;
  }
  if (typed && LETTER.test(code)) {
    const hit = CatalogSearch(deps.index(), code, 1, settings.pluSearch === true, settings.barcodeSearch !== false)[0];
    if (hit) deps.cart.addItems([hit]);
    else {
      deps.beeps.notFound();
      deps.toast(deps.t('notFound', { q: code }), 'error');
    }
    return;
  }
  const rights = saleRights(deps.cashier());
  if (deps.hasItemEditor() && rights.editItems && !deps.cart.hasUnknownLine(code)) {
    deps.beeps.newItem();
    deps.cart.setLastSale(null);
    deps.openDialog({ kind: 'itemNew', draft: { barcode: code }, mode: 'sale' });
    return;
  }
  if (deps.shop().unknownBarcodeNewItem === false || !rights.newItemPrice) {
    deps.beeps.notFound();
    deps.toast(deps.t('notFound', { q: code }), 'error');
    return;
  }
  deps.beeps.newItem();
  const { key, created } = deps.cart.addUnknownCode(code);
  if (created) deps.suggestNames?.(key, code);
  deps.toast(deps.t('newItemAdded', { q: code }), 'error');
}
