// The record of one finished sale, built from the cart, its discount allocation, its totals and
// what the payment dialog answered. Pure: the caller brings the moment and the identity.
import { round2 } from '../../foundation/values/rounding';
import type { CartState } from '../cart/saleCart';
import type { LoyaltyCard, PaymentResult, SaleIdentity, SaleLine, SaleReceipt } from '../../domain/saleRecords';
import type { SaleTotals } from '../totals/saleTotals';

export interface SaleReceiptInput {
  identity: Required<SaleIdentity>;
  createdAt: string;
  cashier: { id: string; name: string };
  cart: Pick<CartState, 'lines' | 'tierCode' | 'receiptDisc' | 'seller'>;
  /** The open cart session taken over by this sale, if any. */
  session: { id: string; removals: SaleReceipt['removals'] } | null;
  card: LoyaltyCard | null;
  totals: Pick<SaleTotals, 'manual' | 'cardDiscount' | 'beforeBonus' | 'bonusUsed' | 'allocation'>;
  result: PaymentResult;
}

function receiptLine(line: SaleLine, discount: number): SaleLine {
  const { discount: _drop, ...rest } = line;
  return discount > 0 ? { ...rest, discount } : rest;
}

export function buildSaleReceipt(input: SaleReceiptInput): SaleReceipt {
  const { result, totals, card, cart, session } = input;
  const roundOff = result.roundOff && result.roundOff > 0 ? result.roundOff : 0;
  const total = round2(totals.beforeBonus - roundOff);
  const payments = [...result.payments];
  if (totals.bonusUsed > 0) payments.push({ method: 'bonus', amount: totals.bonusUsed });
  const receipt: SaleReceipt = {
    uuid: input.identity.uuid,
    receiptNo: input.identity.receiptNo,
    createdAt: input.createdAt,
    cashierId: input.cashier.id,
    cashierName: input.cashier.name,
    priceTierCode: cart.tierCode,
    lines: cart.lines.map((l) => receiptLine(l, totals.allocation.byKey.get(l.key) ?? 0)),
    payments,
    total,
    change: result.change,
    status: 'pending',
  };
  if (session) {
    receipt.cartSessionId = session.id;
    if (session.removals && session.removals.length > 0) receipt.removals = session.removals;
  }
  if (result.customer) receipt.customer = { _id: result.customer._id, name: result.customer.name };
  if (totals.manual > 0) {
    receipt.manualDiscount = totals.manual;
    if (cart.receiptDisc) receipt.receiptDisc = cart.receiptDisc;
  }
  if (roundOff > 0) receipt.roundOff = roundOff;
  if (card) {
    receipt.card = { _id: card._id, code: card.code, kind: card.kind, percent: card.percent, ...(card.holder ? { holder: card.holder } : {}) };
    if (totals.cardDiscount !== 0) receipt.discount = totals.cardDiscount;
    if (card.kind === 'cashback') receipt.bonusAccrued = round2(((total - totals.bonusUsed) * card.percent) / 100);
  }
  if (cart.seller) receipt.seller = cart.seller;
  return receipt;
}
