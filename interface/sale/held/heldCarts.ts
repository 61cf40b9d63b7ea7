// Holding, restoring and deleting carts. The screen's list of held carts changes only after the
// store has taken the write, so a failed write leaves both the list and the cart as they were.
import type { Translate } from '../../foundation/i18n';
import type { LocalStore } from '../../foundation/store/types';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import type { Clock } from '../../foundation/values/clock';
import type { ToastKind } from '../../foundation/ui/toastQueue';
import { saleRights, type RightsHolder } from '../../domain/rights';
import type { ApprovalAction, HeldCartRef } from '../../approval/approvalRouter';
import type { SaleCart } from '../cart/saleCart';
import type { Approval, CartSession } from '../../domain/saleRecords';
import { asHeldCart, buildHeldCart, deletionSession, restorePlan } from './heldCart';
import { OPEN_CART_KEY, type HeldCart } from '../../domain/heldCart';

export type HeldDialog = { kind: 'held' } | { kind: 'adminConfirm'; action: ApprovalAction };

export type HeldStore = Pick<LocalStore, 'listHeld' | 'putHeld' | 'delHeld' | 'delKV'>;

export interface HeldCartsDeps {
  store: HeldStore;
  cart: Pick<SaleCart, 'state' | 'takeCartSession' | 'closeCartSession' | 'resetCart'>;
  clock: Clock;
  uuid: () => string;
  cashier(): RightsHolder & { id: string; name?: unknown };
  tiers(): readonly PriceTier[];
  itemById(id: string): CatalogItem | undefined;
  localIds(): Readonly<Record<string, string>>;
  journal: { saveCartSession(session: CartSession): Promise<void> };
  onSync(): void;
  toast(text: string, kind: ToastKind): void;
  t: Translate;
  dialogs: { open(dialog: HeldDialog): void; close(): void };
  log?: (message: string, detail?: unknown) => void;
}

export class HeldCarts {
  private list: readonly HeldCart[] = [];
  private readonly listeners = new Set<(list: readonly HeldCart[]) => void>();

  constructor(private readonly deps: HeldCartsDeps) {}

  get held(): readonly HeldCart[] {
    return this.list;
  }

  subscribe(fn: (list: readonly HeldCart[]) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private setList(list: readonly HeldCart[]): void {
    this.list = list;
    for (const fn of this.listeners) fn(list);
  }

  /** Reads the store's list (at start and at the shift-close checks); damaged rows are skipped. */
  async reload(): Promise<readonly HeldCart[]> {
    const rows = await this.deps.store.listHeld();
    this.setList(rows.map(asHeldCart).filter((h): h is HeldCart => h !== null));
    return this.list;
  }

  /** F4 and the hold button: an empty cart opens the list instead. Throws when the store refuses. */
  async holdCart(): Promise<void> {
    if (this.deps.cart.state.lines.length === 0) {
      this.deps.dialogs.open({ kind: 'held' });
      return;
    }
    await this.hold();
  }

  /** The root's hook before a forced sign-out: holds a non-empty cart, nothing else. */
  async hold(): Promise<void> {
    const { cart, store, clock, uuid, t } = this.deps;
    let state = cart.state;
    if (state.lines.length === 0) return;
    const id = uuid();
    const name = String(this.deps.cashier().name ?? '');
    let held = buildHeldCart(state, id, clock(), name);
    await store.putHeld(held);
    // A scan that landed while the store was writing is held too, not wiped with the cart.
    while (cart.state !== state) {
      state = cart.state;
      if (state.lines.length === 0) {
        await store.delHeld(id);
        return;
      }
      held = buildHeldCart(state, id, clock(), name);
      await store.putHeld(held);
    }
    cart.takeCartSession();
    this.setList([...this.list, held]);
    cart.resetCart([]);
    // A snapshot written for this sale would come back at the next start as a second copy.
    await store.delKV(OPEN_CART_KEY).catch((e: unknown) => this.logError('open cart snapshot not cleared', e));
    this.deps.toast(t('held_ok'), 'ok');
  }

  /** Brings a held cart back into the empty cart; false when it is not empty or the store refused. */
  async restoreHeldCart(held: HeldCart): Promise<boolean> {
    const { cart, store, clock, t } = this.deps;
    if (cart.state.lines.length > 0) return false;
    await store.delHeld(held.id);
    if (cart.state.session?.removals.length) await cart.closeCartSession('idle');
    // A scan that landed meanwhile keeps its cart; the held one goes back to the store.
    if (cart.state.lines.length > 0) {
      await store.putHeld(held);
      return false;
    }
    this.setList(this.list.filter((h) => h.id !== held.id));
    const tiers = this.deps.tiers();
    const plan = restorePlan(held, { tiers, cashier: this.deps.cashier(), itemById: this.deps.itemById, localIds: this.deps.localIds() });
    cart.resetCart(plan.lines, {
      tierCode: plan.tierCode,
      receiptDisc: held.receiptDisc ?? null,
      session: held.session ? { ...held.session, lastAt: clock() } : null,
      identity: held.sale ?? null,
      lastSale: null,
    });
    this.deps.dialogs.close();
    if (plan.repriced) {
      const tier = tiers.find((x) => x.code === held.priceTierCode);
      this.deps.toast(t('heldTierRepriced', { tier: tier?.name || held.priceTierCode }), 'info');
    }
    return true;
  }

  /** Deletes a held cart, storing what it held as an "annulled" cart session. */
  async deleteHeldCart(held: HeldCart, approval?: Approval): Promise<void> {
    const { store, clock, uuid, journal } = this.deps;
    const cashier = this.deps.cashier();
    if (!saleRights(cashier).deleteLine && !approval) {
      this.deps.dialogs.open({ kind: 'adminConfirm', action: { type: 'held', held } });
      return;
    }
    await journal.saveCartSession(deletionSession(held, clock(), uuid, cashier.id, approval));
    this.deps.onSync();
    await store.delHeld(held.id);
    this.setList(this.list.filter((h) => h.id !== held.id));
    if (approval) {
      if (this.list.length) this.deps.dialogs.open({ kind: 'held' });
      else this.deps.dialogs.close();
    }
  }

  /** The approval dialog's answer for an action of type "held": a cart gone meanwhile is left alone. */
  async deleteApproved(ref: HeldCartRef, approval: Approval): Promise<void> {
    const held = this.list.find((h) => h.id === ref.id);
    if (held) await this.deleteHeldCart(held, approval);
  }

  private logError(message: string, e: unknown): void {
    (this.deps.log ?? console.error)(`[zoziz] ${message}`, e instanceof Error ? e.message : String(e));
  }
}
