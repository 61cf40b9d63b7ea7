// The totals of the open cart, computed in a fixed order: gross, manual discounts, card discount,
// amount before bonus, bonus used, amount to pay. Each step is rounded to 0.01 as the receipt is.
import { lineSum, round2 } from '../../foundation/values/rounding';
import type { DiscountSpec, LoyaltyCard } from '../../domain/saleRecords';
import { allocateDiscounts, type DiscountAllocation, type DiscountLine } from './discounts';

export interface SaleTotals {
  gross: number;
  manual: number;
  cardDiscount: number;
  beforeBonus: number;
  bonusUsed: number;
  toPay: number;
  allocation: DiscountAllocation;
}

export interface TotalsInput {
  lines: readonly DiscountLine[];
  maxPctOf: (line: DiscountLine) => number;
  receiptDisc?: DiscountSpec | null;
  card?: Pick<LoyaltyCard, 'kind' | 'percent' | 'balance'> | null;
  useBonus?: boolean;
}

export function computeSaleTotals(input: TotalsInput): SaleTotals {
  let grossRaw = 0;
  for (const line of input.lines) grossRaw += lineSum(line);
  const gross = round2(grossRaw);
  const allocation = allocateDiscounts(input.lines, input.maxPctOf, input.receiptDisc);
  const manual = allocation.total;
  const card = input.card ?? null;
  const percent = typeof card?.percent === 'number' && Number.isFinite(card.percent) ? card.percent : 0;
  const cardDiscount = card?.kind === 'discount' ? round2(((gross - manual) * percent) / 100) : 0;
  const beforeBonus = round2(gross - manual - cardDiscount);
  const balance = typeof card?.balance === 'number' && Number.isFinite(card.balance) ? card.balance : 0;
  const bonusUsed = input.useBonus && card?.kind === 'cashback' ? round2(Math.min(Math.max(balance, 0), beforeBonus)) : 0;
  const toPay = round2(beforeBonus - bonusUsed);
  return { gross, manual, cardDiscount, beforeBonus, bonusUsed, toPay, allocation };
}
