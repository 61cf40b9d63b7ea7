// A postponed cart as the store keeps it, and the pure steps around it: building one from the
// open cart, deciding the tier and prices it comes back with, and the "annulled" cart session
// its deletion leaves behind.
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { isoAt } from '../../foundation/values/clock';
import { round3 } from '../../foundation/values/rounding';
import { defaultTierCode } from '../../foundation/values/tiers';
import { saleRights, type RightsHolder } from '../../domain/rights';
import { pickableTiers, repriceLines, rewriteLocalItemId } from '../cart/pricing';
import type { HeldCart } from '../../domain/heldCart';
import type { Approval, CartRemoval, CartSession, DiscountSpec, OpenCartSession, SaleIdentity, SaleLine } from '../../domain/saleRecords';

/** The part of the open cart a held cart keeps (card, seller and bonus switch are not kept). */
export interface HoldableCart {
  lines: readonly SaleLine[];
  tierCode: string;
  receiptDisc: DiscountSpec | null;
  session: OpenCartSession | null;
  identity: SaleIdentity | null;
}

export function buildHeldCart(cart: HoldableCart, id: string, now: number, cashierName: string): HeldCart {
  return {
    id,
    createdAt: isoAt(now),
    cashierName,
    priceTierCode: cart.tierCode,
    lines: cart.lines.map((l) => ({ ...l })),
    ...(cart.receiptDisc ? { receiptDisc: cart.receiptDisc } : {}),
    ...(cart.session ? { session: cart.session } : {}),
    ...(cart.identity ? { sale: cart.identity } : {}),
  };
}

export interface RestoreContext {
  tiers: readonly PriceTier[];
  cashier: RightsHolder;
  itemById(id: string): CatalogItem | undefined;
  localIds: Readonly<Record<string, string>>;
}

export interface RestorePlan {
  lines: SaleLine[];
  tierCode: string;
  /** The held tier could not be kept: lines were re-priced at the default tier. */
  repriced: boolean;
}

/**
 * The held tier comes back when it is the default or the cashier may pick it; otherwise the
 * catalogue lines without a typed price take the default tier's price. Local ids the server has
 * replaced since are rewritten first, so re-pricing finds the items.
 */
export function restorePlan(held: Pick<HeldCart, 'lines' | 'priceTierCode'>, ctx: RestoreContext): RestorePlan {
  const def = defaultTierCode(ctx.tiers);
  const lines = rewriteLocalItemId(held.lines, ctx.localIds) ?? [...held.lines];
  const code = held.priceTierCode;
  const allowed = code === def || (saleRights(ctx.cashier).changeTier && pickableTiers(ctx.tiers, ctx.cashier).some((t) => t.code === code));
  if (allowed) return { lines, tierCode: code, repriced: false };
  return { lines: repriceLines(lines, ctx.itemById, def, def), tierCode: def, repriced: true };
}

/** The session a deleted held cart is stored as: its earlier removals and one "delete" per line. */
export function deletionSession(held: HeldCart, now: number, uuid: () => string, cashierId: string, approval?: Approval): CartSession {
  const at = isoAt(now);
  const deletes: CartRemoval[] = held.lines.map((line) => ({
    uuid: uuid(),
    at,
    kind: 'delete',
    itemId: line.itemId,
    name: line.name,
    barcode: line.barcode,
    unit: line.unit,
    qty: round3(line.qty),
    price: line.price,
    quick: false,
    cashierId,
    ...(approval ? { approval } : {}),
  }));
  return {
    // Without a session of its own the held cart's id names the record, so a deletion repeated
    // after a failed step rewrites the same record instead of adding a second one.
    uuid: held.session?.id ?? held.id,
    outcome: 'annulled',
    cashierId,
    startedAt: held.session?.startedAt ?? held.createdAt,
    endedAt: at,
    removals: [...(held.session?.removals ?? []), ...deletes],
    status: 'pending',
  };
}

/** A stored value read back as a held cart, or null when it is not one (a damaged row). */
export function asHeldCart(value: unknown): HeldCart | null {
  if (!value || typeof value !== 'object') return null;
  const v = value as Partial<HeldCart>;
  if (typeof v.id !== 'string' || !Array.isArray(v.lines)) return null;
  const lines = v.lines.filter(
    (l): l is SaleLine =>
      !!l && typeof l === 'object' && typeof l.key === 'string' && typeof l.name === 'string' && Number.isFinite(l.price) && Number.isFinite(l.qty),
  );
  return {
    ...v,
    id: v.id,
    createdAt: typeof v.createdAt === 'string' ? v.createdAt : '',
    cashierName: typeof v.cashierName === 'string' ? v.cashierName : '',
    priceTierCode: typeof v.priceTierCode === 'string' ? v.priceTierCode : '',
    lines,
  };
}
