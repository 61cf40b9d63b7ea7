// Storing a finished sale: the cashier's proof goes in (its token sealed), the receipt is written
// "pending", and the loyalty card's balance follows the sale.
import { round2 } from '../../foundation/values/rounding';
import type { CashierProof } from '../../server/cashierSession';
import { seal } from '../../server/vault';

export interface ReceiptLike {
  uuid: string;
  receiptNo: number;
  createdAt: string;
  status: string;
  cashierId?: string;
  payments?: Array<{ method: string; amount: number }>;
  card?: { _id: string };
  bonusAccrued?: number;
  cashierAuth?: { mode: string; token?: unknown };
  [field: string]: unknown;
}

export interface CardLike {
  _id: string;
  balance?: number;
  activatedAt?: string | null;
  expiresAt?: string | null;
  validDays?: number;
  [field: string]: unknown;
}

const DAY_MS = 86_400_000;

/** The card after a sale: bonus spent comes off, bonus earned goes on; the first sale activates it. */
export function cardAfterReceipt(card: CardLike, receipt: ReceiptLike): CardLike {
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

/** The proof as stored on the receipt: its token sealed, or left out when it cannot be sealed. */
export async function sealedCashierAuth(proof: CashierProof): Promise<{ mode: string; token?: unknown }> {
  const { mode, token } = proof.auth;
  if (!token) return { mode };
  try {
    const sealed = await seal(token);
    return sealed ? { mode, token: sealed } : { mode };
  } catch {
    return { mode };
  }
}

export interface StoreReceiptDeps {
  proof: CashierProof | null;
  putReceipt(receipt: ReceiptLike): Promise<void>;
  bumpPending(): void;
  cards: CardLike[];
  saveCards(cards: CardLike[]): Promise<void>;
  requestSync(): void;
}

export async function storeReceipt(receipt: ReceiptLike, d: StoreReceiptDeps): Promise<void> {
  const withProof =
    d.proof && d.proof.cashierId === receipt.cashierId ? { ...receipt, cashierAuth: await sealedCashierAuth(d.proof) } : receipt;
  await d.putReceipt(withProof);
  d.bumpPending();
  const cardId = withProof.card?._id;
  if (cardId) {
    try {
      await d.saveCards(d.cards.map((c) => (c._id === cardId ? cardAfterReceipt(c, withProof) : c)));
    } catch (e) {
      console.error('[zoziz] бонусы карты после чека', e instanceof Error ? e.message : e);
    }
  }
  d.requestSync();
}
