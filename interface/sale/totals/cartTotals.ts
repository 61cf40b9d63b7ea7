// The totals of the cart as the screen shows them: each line's maximum discount from the loaded
// catalogue or the shop default, and the applied card as it stands in the current card list.
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { LoyaltyCard } from '../../domain/saleRecords';
import type { CartState } from '../cart/saleCart';
import { maxDiscountPercent } from './discounts';
import { computeSaleTotals, type SaleTotals } from './saleTotals';

export interface CartTotalsSources {
  itemById(id: string): Pick<CatalogItem, 'maxDiscount'> | undefined;
  maxDiscountDefault?: unknown;
  cards: readonly LoyaltyCard[];
}

export function appliedCard(state: Pick<CartState, 'cardId'>, cards: readonly LoyaltyCard[]): LoyaltyCard | null {
  return state.cardId ? (cards.find((c) => c._id === state.cardId) ?? null) : null;
}

export function cartTotals(state: CartState, src: CartTotalsSources): SaleTotals {
  return computeSaleTotals({
    lines: state.lines,
    maxPctOf: (line) => maxDiscountPercent(line, src.itemById, src.maxDiscountDefault),
    receiptDisc: state.receiptDisc,
    card: appliedCard(state, src.cards),
    useBonus: state.useBonus,
  });
}
