// Loyalty cards at the till: what a scanned card does to the sale, and the cached balances made
// to include the sales the server has not received yet.
import { round2 } from '../../foundation/values/rounding';
import type { LocalStore, ReceiptRow } from '../../foundation/store/types';
import type { ClientRef, LoyaltyCard, Payment } from '../../domain/saleRecords';

export type CardOutcome = { kind: 'expired' } | { kind: 'seller'; seller: ClientRef } | { kind: 'noEmployee' } | { kind: 'applied'; card: LoyaltyCard };

/** The expiry comes first, whatever the card's kind. */
export function cardOutcome(card: LoyaltyCard, now: number): CardOutcome {
  if (card.expiresAt) {
    const at = Date.parse(card.expiresAt);
    if (Number.isFinite(at) && at < now) return { kind: 'expired' };
  }
  if (card.kind === 'employee') {
    return card.userId ? { kind: 'seller', seller: { _id: card.userId, name: card.holder ?? '' } } : { kind: 'noEmployee' };
  }
  return { kind: 'applied', card };
}

/** The card with its code, or "0" + its code, equal to the scanned one. */
export function findCard(cards: readonly LoyaltyCard[], code: string): LoyaltyCard | null {
  return cards.find((c) => c.code === code || c.code === `0${code}`) ?? null;
}

export interface CardReceipt {
  status: string;
  card?: { _id: string } | null;
  payments?: readonly Pick<Payment, 'method' | 'amount'>[];
  bonusAccrued?: number;
}

function bonusSpent(receipt: CardReceipt): number {
  let sum = 0;
  for (const p of receipt.payments ?? []) if (p.method === 'bonus') sum += Number(p.amount) || 0;
  return sum;
}

/** Server balances plus what the receipts it has not accepted yet did to each card. */
export function adjustCardBalances<C extends Pick<LoyaltyCard, '_id' | 'balance'>>(cards: readonly C[], receipts: readonly CardReceipt[]): C[] {
  const delta = new Map<string, number>();
  for (const r of receipts) {
    if (r.status === 'synced' || !r.card?._id) continue;
    const change = (Number(r.bonusAccrued) || 0) - bonusSpent(r);
    delta.set(r.card._id, (delta.get(r.card._id) ?? 0) + change);
  }
  if (delta.size === 0) return [...cards];
  return cards.map((c) => {
    const d = delta.get(c._id);
    return d === undefined ? c : { ...c, balance: round2((Number(c.balance) || 0) + d) };
  });
}

/** The same over the store's receipts the server has not accepted yet. */
export async function adjustCardBalancesFromStore<C extends Pick<LoyaltyCard, '_id' | 'balance'>>(
  cards: readonly C[],
  store: Pick<LocalStore, 'listUnsynced'>,
): Promise<C[]> {
  return adjustCardBalances(cards, await store.listUnsynced<CardReceipt & ReceiptRow>());
}
