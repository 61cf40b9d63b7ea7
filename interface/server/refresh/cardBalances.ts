// Loyalty card balances as the server knows them, corrected by the sales it has not seen yet.
import { round2 } from '../../foundation/values/rounding';
import type { LoyaltyCard, SaleReceipt } from '../../domain/saleRecords';

export function adjustCardBalances<C extends Pick<LoyaltyCard, '_id' | 'balance'>>(
  cards: C[],
  unsynced: ReadonlyArray<Pick<SaleReceipt, 'status' | 'card' | 'bonusAccrued' | 'payments'>>,
): C[] {
  const correction = new Map<string, number>();
  for (const r of unsynced) {
    if (r.status === 'synced' || !r.card?._id) continue;
    const spent = r.payments.filter((p) => p.method === 'bonus').reduce((sum, p) => sum + p.amount, 0);
    correction.set(r.card._id, (correction.get(r.card._id) ?? 0) + (r.bonusAccrued ?? 0) - spent);
  }
  return cards.map((c) => (correction.has(c._id) ? { ...c, balance: round2((c.balance ?? 0) + correction.get(c._id)!) } : c));
}
