// Storing a finished sale: the cashier's proof goes in (its token sealed), the receipt is written
// "pending", and the loyalty card's balance follows the sale.
import type { KvEntries, LocalStore } from '../../foundation/store/types';
import type { CashierAuth, LoyaltyCard, Payment, SaleReceipt } from '../../domain/saleRecords';
import { round2 } from '../../foundation/values/rounding';
import type { CashierProof } from '../../server/login/cashierSession';
import { seal, type SealedValue } from '../../server/link/vault';

const DAY_MS = 86_400_000;

/** The card after a sale: bonus spent comes off, bonus earned goes on; the first sale activates it. */
export function cardAfterReceipt(card: LoyaltyCard, receipt: Pick<SaleReceipt, 'payments' | 'createdAt' | 'bonusAccrued'>): LoyaltyCard {
  const spent = (receipt.payments ?? []).filter((p) => p.method === 'bonus').reduce((sum, p) => sum + (Number(p.amount) || 0), 0);
  const activatedAt = card.activatedAt || receipt.createdAt;
  let expiresAt = card.expiresAt ?? null;
  if (!expiresAt && typeof card.validDays === 'number' && card.validDays > 0) {
    expiresAt = new Date(Date.parse(receipt.createdAt) + card.validDays * DAY_MS).toISOString();
  }
  return {
    ...card,
    balance: round2((card.balance ?? 0) - spent + (receipt.bonusAccrued ?? 0)),
    activatedAt,
    expiresAt: expiresAt || null,
  };
}

/** Each proof's token sealed once: a log-in's sales all carry the same sealed token. */
const sealedTokens = new WeakMap<CashierProof, { token: unknown; sealed: SealedValue }>();

/** The proof as stored on the receipt: its token sealed, or left out when it cannot be sealed. */
export async function sealedCashierAuth(proof: CashierProof): Promise<CashierAuth> {
  const { mode, token } = proof.auth;
  if (!token) return { mode };
  const known = sealedTokens.get(proof);
  if (known && known.token === token) return { mode, token: { ...known.sealed } };
  try {
    const sealed = await seal(token);
    if (!sealed) return { mode };
    sealedTokens.set(proof, { token, sealed });
    return { mode, token: { ...sealed } };
  } catch {
    return { mode };
  }
}

/** A credential as stored: sealed, or left out when it cannot be sealed; never kept in the clear. */
async function sealedOrNothing(value: unknown): Promise<unknown> {
  try {
    return (await seal(value)) ?? undefined;
  } catch {
    return undefined;
  }
}

/** The payments with a manual terminal result's confirming token sealed. */
async function sealedPayments(payments: readonly Payment[]): Promise<Payment[]> {
  return Promise.all(
    payments.map(async (p) => {
      const terminal = p.terminal;
      const token = terminal?.approvedToken;
      if (!terminal || token === undefined || token === null || (typeof token === 'object' && 'sealed' in token)) return p;
      const { approvedToken: _plain, ...rest } = terminal;
      const sealed = await sealedOrNothing(token);
      return { ...p, terminal: sealed === undefined ? rest : { ...rest, approvedToken: sealed } };
    }),
  );
}

export interface StoreReceiptDeps {
  proof: CashierProof | null;
  store: Pick<LocalStore, 'putReceiptWith'>;
  bumpPending(): void;
  cards: readonly LoyaltyCard[];
  /** The card list as stored with the receipt, for the page's copy. */
  cardsSaved(cards: LoyaltyCard[]): void;
  requestSync(): void;
}

/**
 * The receipt, the receipt counter and the card balances commit in one transaction, so a sale is
 * never stored without its number counted or its card's bonus moved, nor the other way round. The
 * counter only grows: a retry of an older number never takes it back.
 */
export async function storeReceipt(receipt: SaleReceipt, d: StoreReceiptDeps): Promise<void> {
  const sealed: SaleReceipt = { ...receipt, payments: await sealedPayments(receipt.payments) };
  const withProof = d.proof && d.proof.cashierId === receipt.cashierId ? { ...sealed, cashierAuth: await sealedCashierAuth(d.proof) } : sealed;
  const entries: KvEntries = { receiptNo: receipt.receiptNo };
  const cardId = withProof.card?._id;
  const cards = cardId && d.cards.some((c) => c._id === cardId) ? d.cards.map((c) => (c._id === cardId ? cardAfterReceipt(c, withProof) : c)) : null;
  if (cards) entries.cards = cards;
  await d.store.putReceiptWith(withProof, entries, 'receiptNo');
  d.bumpPending();
  if (cards) d.cardsSaved(cards);
  d.requestSync();
}
