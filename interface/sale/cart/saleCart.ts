// The open cart of the sale screen and every operation that changes its lines, with the journal
// of removals (the cart session). One object holds one consistent state; the screen subscribes
// to it and renders. Time, UUIDs, sounds, toasts, dialogs, the store and timers come from outside.
import type { Translate } from '../../foundation/i18n';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import type { Clock } from '../../foundation/values/clock';
import { isoAt } from '../../foundation/values/clock';
import { round2, round3 } from '../../foundation/values/rounding';
import { defaultTierCode, priceForTier } from '../../foundation/values/tiers';
import { isMeasuredUnit } from '../../foundation/values/units';
import type { ToastAction, ToastKind } from '../../foundation/ui/toastQueue';
import type {
  Approval,
  CartRemoval,
  CartSession,
  ClientRef,
  DiscountSpec,
  LoyaltyCard,
  OpenCartSession,
  SaleIdentity,
  SaleLine,
} from '../../domain/saleRecords';
import { cardOutcome } from '../totals/cards';
import type { ApprovalAction } from '../../approval/approvalRouter';
import { saleRights, type RightsHolder } from '../../domain/rights';
import { lineToCatalogItem, linesAfterItemEdit, type SavedCatalogItem } from './itemResults';
import { pickableTiers, priceFloor, repriceLines, rewriteLocalItemId } from './pricing';

export const ANNUL_AFTER_MS = 10_000;
export const SESSION_IDLE_MS = 180_000;
export const QUICK_REMOVAL_MS = 10_000;
export const MAX_QTY = 100_000;
export const DEFAULT_UNIT = 'шт';

export interface LastSale {
  no: number;
  total: number;
  change: number;
}

/** Dialogs the cart asks the screen's dialog router for. */
export type CartDialog =
  | { kind: 'weigh'; queue: CatalogItem[] }
  | { kind: 'adminConfirm'; action: ApprovalAction }
  | { kind: 'qty'; key: string }
  | { kind: 'price'; key: string }
  | { kind: 'itemEdit'; key: string }
  | { kind: 'discount'; key: string; target: 'line' | 'receipt' }
  | { kind: 'cancelConfirm' };

export interface CartState {
  readonly lines: readonly SaleLine[];
  readonly tierCode: string;
  readonly receiptDisc: DiscountSpec | null;
  readonly currentKey: string | null;
  /** A one-shot request to scroll the current row into view; `seq` grows with each request. */
  readonly scroll: { key: string; seq: number } | null;
  readonly cartVersion: number;
  readonly identity: SaleIdentity | null;
  readonly session: OpenCartSession | null;
  readonly lastSale: LastSale | null;
  /** The applied loyalty card's `_id`; the card itself is looked up in the current list. */
  readonly cardId: string | null;
  readonly seller: ClientRef | null;
  readonly useBonus: boolean;
}

export interface Timers {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

const realTimers: Timers = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface SaleCartDeps {
  clock: Clock;
  uuid: () => string;
  beeps: { ok(): void; notFound(): void };
  toast(text: string, kind: ToastKind, action?: ToastAction): void;
  /** Dismisses every toast that carries an action (no stale undo survives a reset). */
  dismissActionToasts(): void;
  t: Translate;
  dialogs: { open(dialog: CartDialog): void; close(): void };
  cashier(): RightsHolder & { id: string };
  itemById(id: string): CatalogItem | undefined;
  tiers(): readonly PriceTier[];
  /** Shop setting `unknownBarcodeNewItem`, and whether the cashier may edit items. */
  shop?(): { unknownBarcodeNewItem?: unknown };
  canEditItems?(): boolean;
  journal: { saveCartSession(session: CartSession): Promise<void> };
  onSync(): void;
  timers?: Timers;
  log?: (message: string, detail?: unknown) => void;
}

export class SaleCart {
  private s: CartState;
  private readonly listeners = new Set<(s: CartState) => void>();
  private annulTimer: unknown = null;
  private scrollSeq = 0;
  private readonly timers: Timers;

  constructor(private readonly deps: SaleCartDeps) {
    this.timers = deps.timers ?? realTimers;
    this.s = {
      lines: [],
      tierCode: defaultTierCode(deps.tiers()),
      receiptDisc: null,
      currentKey: null,
      scroll: null,
      cartVersion: 0,
      identity: null,
      session: null,
      lastSale: null,
      cardId: null,
      seller: null,
      useBonus: false,
    };
  }

  get state(): CartState {
    return this.s;
  }

  subscribe(fn: (s: CartState) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  private set(patch: Partial<CartState>): void {
    let next = { ...this.s, ...patch };
    // An empty cart has no receipt discount and no sale identity.
    if (next.lines.length === 0 && (next.receiptDisc || next.identity)) next = { ...next, receiptDisc: null, identity: null };
    this.s = next;
    for (const fn of this.listeners) fn(next);
  }

  line(key: string): SaleLine | undefined {
    return this.s.lines.find((l) => l.key === key);
  }

  private rights() {
    return saleRights(this.deps.cashier());
  }

  // --- adding ---

  /** Adds catalogue items; measured units go to the weighing dialog first when `weighFirst`. */
  addItems(items: readonly CatalogItem[], qty = 1, weighFirst = true, weighUnit: (unit: string | undefined) => boolean = isMeasuredUnit): void {
    let rest = items;
    if (weighFirst) {
      const weigh = items.filter((i) => weighUnit(i.unit));
      rest = items.filter((i) => !weighUnit(i.unit));
      if (weigh.length) this.deps.dialogs.open({ kind: 'weigh', queue: [...weigh] });
      if (rest.length === 0) {
        this.deps.beeps.ok();
        return;
      }
    }
    const now = this.deps.clock();
    const lines = [...this.s.lines];
    const tiers = this.deps.tiers();
    const def = defaultTierCode(tiers);
    let last: string | null = null;
    for (const item of rest) {
      const at = lines.findIndex((l) => l.itemId === item._id && !l.priceManual);
      if (at >= 0) {
        lines[at] = { ...lines[at], qty: round3(lines[at].qty + qty), addedAt: now };
        last = lines[at].key;
      } else {
        const line: SaleLine = {
          key: this.deps.uuid(),
          itemId: item._id,
          name: item.name,
          unit: item.unit || DEFAULT_UNIT,
          price: priceForTier(item, this.s.tierCode, def),
          qty: round3(qty),
          addedAt: now,
        };
        lines.push(line);
        last = line.key;
      }
    }
    this.set({ lines, lastSale: null });
    if (last) this.markLast(last);
    this.deps.beeps.ok();
  }

  /** The weighing dialog's answer for the first queued item (null: skipped); the next one follows. */
  weighed(queue: readonly CatalogItem[], qty: number | null): string | null {
    if (qty !== null) {
      if (!(qty > 0)) return 'weighZero';
      if (qty > MAX_QTY) return 'qtyTooBig';
      this.addItems([queue[0]], qty, false);
    }
    const next = queue.slice(1);
    if (next.length) this.deps.dialogs.open({ kind: 'weigh', queue: next });
    else this.deps.dialogs.close();
    return null;
  }

  /** An unknown code: one more of its line, or a new "new item" line. Answers the line key and whether it is new. */
  addUnknownCode(code: string): { key: string; created: boolean } {
    const now = this.deps.clock();
    const at = this.s.lines.findIndex((l) => !l.itemId && l.barcode === code);
    let key: string;
    let lines: SaleLine[];
    if (at >= 0) {
      lines = [...this.s.lines];
      lines[at] = { ...lines[at], qty: round3(lines[at].qty + 1), addedAt: now };
      key = lines[at].key;
    } else {
      key = this.deps.uuid();
      lines = [...this.s.lines, { key, name: this.deps.t('newItem'), price: 0, qty: 1, unit: DEFAULT_UNIT, barcode: code, addedAt: now }];
    }
    this.set({ lines, lastSale: null });
    this.markLast(key);
    return { key, created: at < 0 };
  }

  /** A free-price line (no item, no barcode). */
  addFreeLine(name: string, price: number, qty = 1): string {
    const key = this.deps.uuid();
    this.set({
      lines: [...this.s.lines, { key, name, unit: DEFAULT_UNIT, price: round2(price), qty: round3(qty), addedAt: this.deps.clock() }],
      lastSale: null,
    });
    this.markLast(key);
    return key;
  }

  /** A line sold without saving an item: the price given marks it as set by hand. */
  addUnsavedLine(fields: { name?: string; price?: number; unit?: string; barcode?: string }, qty = 1): string {
    const key = this.deps.uuid();
    const line: SaleLine = {
      key,
      name: fields.name || this.deps.t('newItem'),
      unit: fields.unit || DEFAULT_UNIT,
      price: round2(fields.price ?? 0),
      qty: round3(qty),
      ...(fields.barcode ? { barcode: fields.barcode } : {}),
      ...(fields.price !== undefined ? { priceManual: true } : {}),
      addedAt: this.deps.clock(),
    };
    this.set({ lines: [...this.s.lines, line], lastSale: null });
    this.markLast(key);
    return key;
  }

  /** A line named anew (a suggested name for an unknown code); it stays where it is. */
  renameLine(key: string, name: string): void {
    if (!this.line(key)) return;
    this.set({ lines: this.s.lines.map((l) => (l.key === key ? { ...l, name } : l)) });
  }

  hasUnknownLine(code: string): boolean {
    return this.s.lines.some((l) => !l.itemId && l.barcode === code);
  }

  // --- quantities ---

  setLineQty(key: string, qty: number): void {
    this.patchLine(key, { qty: round3(qty) });
  }

  private patchLine(key: string, patch: Partial<SaleLine>): void {
    const at = this.s.lines.findIndex((l) => l.key === key);
    if (at < 0) return;
    const lines = [...this.s.lines];
    lines[at] = { ...lines[at], ...patch };
    this.set({ lines });
  }

  decreaseLine(key: string, newQty: number, approval?: Approval): void {
    if (!this.rights().decreaseQty && !approval) {
      this.deps.dialogs.open({ kind: 'adminConfirm', action: { type: 'minus', key, qty: newQty } });
      return;
    }
    const line = this.line(key);
    if (!line || !(newQty < line.qty)) {
      this.deps.dialogs.close();
      return;
    }
    this.recordRemoval(line, line.qty - newQty, 'minus', approval);
    this.setLineQty(key, newQty);
    this.deps.dialogs.close();
  }

  removeLine(key: string, approval?: Approval): void {
    if (!this.rights().deleteLine && !approval) {
      this.deps.dialogs.open({ kind: 'adminConfirm', action: { type: 'delete', key } });
      return;
    }
    const index = this.s.lines.findIndex((l) => l.key === key);
    if (index < 0) return;
    const line = this.s.lines[index];
    const version = this.s.cartVersion;
    const removal = this.recordRemoval(line, line.qty, 'delete', approval);
    const lines = this.s.lines.filter((l) => l.key !== key);
    this.set({ lines, currentKey: this.s.currentKey === key ? (lines[lines.length - 1]?.key ?? null) : this.s.currentKey });
    if (lines.length === 0) this.armAnnul();
    this.deps.dialogs.close();
    this.deps.toast(this.deps.t('lineRemoved', { name: line.name }), 'info', {
      label: this.deps.t('undo'),
      run: () => {
        if (this.s.cartVersion !== version) return;
        this.dropRemovals([removal]);
        this.touchCartSession();
        if (this.line(line.key)) return;
        const back = [...this.s.lines];
        back.splice(Math.min(index, back.length), 0, line);
        this.set({ lines: back });
      },
    });
  }

  cancelReceipt(approval?: Approval): void {
    if (this.s.lines.length === 0) return;
    if (!this.rights().deleteLine && !approval) {
      this.deps.dialogs.open({ kind: 'adminConfirm', action: { type: 'cancel' } });
      return;
    }
    const old = this.s.lines;
    const version = this.s.cartVersion;
    const removals = old.map((l) => this.recordRemoval(l, l.qty, 'delete', approval));
    this.set({ lines: [], currentKey: null });
    this.deps.dialogs.close();
    this.armAnnul();
    this.deps.toast(this.deps.t('receiptCancelled', { n: old.length }), 'info', {
      label: this.deps.t('undo'),
      run: () => {
        if (this.s.cartVersion !== version) return;
        this.dropRemovals(removals);
        this.touchCartSession();
        if (this.s.lines.length === 0) this.set({ lines: old });
      },
    });
  }

  /** The cancel button: a cashier with the right confirms first; without it the approval is asked. */
  cancelButton(): void {
    if (this.s.lines.length === 0) return;
    if (this.rights().deleteLine) this.deps.dialogs.open({ kind: 'cancelConfirm' });
    else this.cancelReceipt();
  }

  step(line: SaleLine, delta: -1 | 1): void {
    this.markLast(line.key, false);
    const current = this.line(line.key) ?? line;
    const newQty = round3(current.qty + delta);
    if (newQty <= 0) this.removeLine(line.key);
    else if (delta < 0) this.decreaseLine(line.key, newQty);
    else this.patchLine(line.key, { qty: newQty, addedAt: this.deps.clock() });
  }

  /** The quantity dialog's answer: an error key, or null once applied (or sent for approval). */
  confirmQty(key: string, value: number): string | null {
    if (!(value > 0)) return 'qtyZero';
    if (value > MAX_QTY) return 'qtyTooBig';
    const line = this.line(key);
    if (!line) {
      this.deps.dialogs.close();
      return null;
    }
    const qty = round3(value);
    // Lowering goes only through the guarded path, so no dialog can bypass the approval.
    if (qty < line.qty) {
      this.decreaseLine(key, qty);
      return null;
    }
    this.patchLine(key, { qty, addedAt: this.deps.clock() });
    this.deps.dialogs.close();
    return null;
  }

  /** Why the price dialog refuses a value for the line, or null. */
  checkPrice(key: string, value: number): { key: string; min?: number } | null {
    const line = this.line(key);
    if (!line) return null;
    if (value < 0) return { key: 'priceNegative' };
    const floor = priceFloor(line, (id) => this.deps.itemById(id), this.deps.cashier());
    return floor !== null && value < floor ? { key: 'priceBelowFloor', min: floor } : null;
  }

  /** The price dialog's answer: an error text key with its parameters, or null once applied. */
  confirmPrice(key: string, value: number): { key: string; min?: number } | null {
    const line = this.line(key);
    if (!line) {
      this.deps.dialogs.close();
      return null;
    }
    const refusal = this.checkPrice(key, value);
    if (refusal) return refusal;
    this.patchLine(key, { price: round2(value), priceManual: true });
    this.deps.dialogs.close();
    return null;
  }

  // --- row actions ---

  lineAction(action: 'select' | 'minus' | 'plus' | 'qty' | 'price' | 'discount' | 'delete', line: SaleLine): void {
    if (action === 'delete') {
      this.removeLine(line.key);
      return;
    }
    this.markLast(line.key, false);
    const r = this.rights();
    switch (action) {
      case 'minus':
        return this.step(line, -1);
      case 'plus':
        return this.step(line, 1);
      case 'qty':
        return this.deps.dialogs.open({ kind: 'qty', key: line.key });
      case 'price':
        return this.priceAction(line, r);
      case 'discount':
        if (!r.discount) return this.deps.toast(this.deps.t('denyDiscount'), 'error');
        return this.deps.dialogs.open({ kind: 'discount', key: line.key, target: 'line' });
    }
  }

  /** F6: the whole receipt's discount, with the current line (else the last one) as the dialog's line. */
  receiptDiscount(): void {
    const { lines, currentKey } = this.s;
    if (lines.length === 0) return this.deps.toast(this.deps.t('emptyCart'), 'error');
    if (!this.rights().discount) return this.deps.toast(this.deps.t('denyDiscount'), 'error');
    const line = lines.find((l) => l.key === currentKey) ?? lines[lines.length - 1];
    this.deps.dialogs.open({ kind: 'discount', key: line.key, target: 'receipt' });
  }

  private priceAction(line: SaleLine, r: ReturnType<typeof saleRights>): void {
    const canEdit = (this.deps.canEditItems?.() ?? false) && r.editItems;
    const unknownAllowed = this.deps.shop?.().unknownBarcodeNewItem !== false && r.newItemPrice;
    if (!r.changePrice && canEdit && line.itemId) return this.deps.dialogs.open({ kind: 'itemEdit', key: line.key });
    if (!line.itemId && line.barcode && unknownAllowed) return this.deps.dialogs.open({ kind: 'price', key: line.key });
    if (!line.itemId && !line.barcode && r.universal) return this.deps.dialogs.open({ kind: 'price', key: line.key });
    if (!r.changePrice) return this.deps.toast(this.deps.t('denyPrice'), 'error');
    this.deps.dialogs.open({ kind: 'price', key: line.key });
  }

  // --- tiers, discounts, ids ---

  switchTier(code: string): void {
    if (!this.rights().changeTier) {
      this.deps.toast(this.deps.t('denyTier'), 'error');
      return;
    }
    const tiers = this.deps.tiers();
    if (!pickableTiers(tiers, this.deps.cashier()).some((t) => t.code === code)) return;
    this.set({ tierCode: code, lines: repriceLines(this.s.lines, (id) => this.deps.itemById(id), code, defaultTierCode(tiers)) });
  }

  /** When the tier list no longer holds the current code, the default tier takes over. */
  tiersChanged(): void {
    const tiers = this.deps.tiers();
    if (!tiers.some((t) => t.code === this.s.tierCode)) this.set({ tierCode: defaultTierCode(tiers) });
  }

  setLineDiscount(key: string, request: DiscountSpec | null): void {
    this.patchLine(key, { disc: request ?? undefined });
  }

  setReceiptDiscount(request: DiscountSpec | null): void {
    this.set({ receiptDisc: this.s.lines.length ? request : null });
  }

  /** A new item saved from the price dialog of a line without one: the line now sells that item. */
  lineToCatalog(key: string, item: SavedCatalogItem): void {
    const lines = lineToCatalogItem(this.s.lines, key, item, priceForTier(item as CatalogItem, this.s.tierCode, defaultTierCode(this.deps.tiers())));
    if (lines) this.set({ lines });
  }

  /** The bulk dialog's processed lines leave the cart; a cart left empty ends its session as "idle". */
  removeProcessed(keys: readonly string[]): void {
    const done = new Set(keys);
    const rest = this.s.lines.filter((l) => !done.has(l.key));
    if (rest.length === 0) void this.closeCartSession('idle');
    const s = this.s;
    this.resetCart(rest, { tierCode: s.tierCode, identity: s.identity, session: s.session, receiptDisc: s.receiptDisc, cardId: s.cardId, seller: s.seller });
  }

  /** A saved item edit: the lines selling it (or opened from `fromId`) follow it. */
  applyEditedItem(item: SavedCatalogItem, fromId?: string): void {
    const def = defaultTierCode(this.deps.tiers());
    const lines = linesAfterItemEdit(this.s.lines, item, fromId, (i) => priceForTier(i as CatalogItem, this.s.tierCode, def));
    if (lines) this.set({ lines });
  }

  /** Local item ids the server has replaced; the caller skips it while a payment runs. */
  rewriteLocalIds(localIds: Readonly<Record<string, string>>): void {
    const lines = rewriteLocalItemId(this.s.lines, localIds);
    if (lines) this.set({ lines });
  }

  // --- loyalty cards ---

  /** A scanned loyalty card: refused when expired; an employee card names the seller. */
  applyCard(card: LoyaltyCard): void {
    const outcome = cardOutcome(card, this.deps.clock());
    const { t, toast, beeps } = this.deps;
    switch (outcome.kind) {
      case 'expired':
        beeps.notFound();
        return toast(t('cardExpired'), 'error');
      case 'noEmployee':
        beeps.notFound();
        return toast(t('cardNoEmployee'), 'error');
      case 'seller':
        this.set({ seller: outcome.seller });
        beeps.ok();
        return toast(t('sellerSet', { name: outcome.seller.name }), 'ok');
      case 'applied':
        this.set({ cardId: outcome.card._id, useBonus: false });
        beeps.ok();
        return toast(t('cardApplied'), 'ok');
    }
  }

  removeCard(): void {
    this.set({ cardId: null, useBonus: false });
  }

  removeSeller(): void {
    this.set({ seller: null });
  }

  setUseBonus(on: boolean): void {
    this.set({ useBonus: on && this.s.cardId !== null });
  }

  // --- current line, reset, identity ---

  markLast(key: string, scroll = true): void {
    this.set({ currentKey: key, scroll: scroll ? { key, seq: ++this.scrollSeq } : this.s.scroll });
    this.touchCartSession();
  }

  /** Replaces the whole cart (checkout, hold, restore, bulk dialog, demo clearing). */
  resetCart(
    lines: readonly SaleLine[],
    patch: Partial<Pick<CartState, 'tierCode' | 'identity' | 'session' | 'lastSale' | 'receiptDisc' | 'cardId' | 'seller'>> = {},
  ): void {
    this.deps.dismissActionToasts();
    const tierCode = patch.tierCode ?? (lines.length ? this.s.tierCode : defaultTierCode(this.deps.tiers()));
    this.set({
      receiptDisc: null,
      identity: null,
      cardId: null,
      seller: null,
      useBonus: false,
      ...patch,
      lines: [...lines],
      tierCode,
      currentKey: lines[lines.length - 1]?.key ?? null,
      cartVersion: this.s.cartVersion + 1,
    });
  }

  ensureSaleIdentity(): SaleIdentity {
    if (!this.s.identity) this.set({ identity: { uuid: this.deps.uuid() } });
    // An empty cart drops its identity at once; the caller still gets one for this call.
    return this.s.identity ?? { uuid: this.deps.uuid() };
  }

  setReceiptNo(receiptNo: number): void {
    const id = this.ensureSaleIdentity();
    this.set({ identity: { ...id, receiptNo } });
  }

  // --- the cart-session journal ---

  touchCartSession(): void {
    this.stopAnnul();
    const now = this.deps.clock();
    let session = this.s.session;
    if (session && now - session.lastAt > SESSION_IDLE_MS) {
      this.closeCartSession('idle');
      session = null;
    }
    session = session ? { ...session, lastAt: now } : { id: this.deps.uuid(), startedAt: isoAt(now), lastAt: now, removals: [] };
    this.set({ session });
  }

  recordRemoval(line: SaleLine, qty: number, kind: 'minus' | 'delete', approval?: Approval): string {
    this.touchCartSession();
    const now = this.deps.clock();
    const removal: CartRemoval = {
      uuid: this.deps.uuid(),
      at: isoAt(now),
      kind,
      itemId: line.itemId,
      name: line.name,
      barcode: line.barcode,
      unit: line.unit,
      qty: round3(qty),
      price: line.price,
      quick: now - line.addedAt < QUICK_REMOVAL_MS,
      cashierId: this.deps.cashier().id,
      ...(approval ? { approval } : {}),
    };
    const session = this.s.session!;
    this.set({ session: { ...session, removals: [...session.removals, removal] } });
    return removal.uuid;
  }

  private dropRemovals(uuids: readonly string[]): void {
    const session = this.s.session;
    if (!session) return;
    this.set({ session: { ...session, removals: session.removals.filter((r) => !uuids.includes(r.uuid)) } });
  }

  /** Detaches the open session and stores it when it holds removals. */
  closeCartSession(outcome: 'idle' | 'annulled'): Promise<void> {
    const session = this.s.session;
    this.stopAnnul();
    if (!session) return Promise.resolve();
    this.set({ session: null });
    if (session.removals.length === 0) return Promise.resolve();
    const record: CartSession = {
      uuid: session.id,
      outcome,
      cashierId: this.deps.cashier().id,
      startedAt: session.startedAt,
      endedAt: isoAt(this.deps.clock()),
      removals: session.removals,
      status: 'pending',
    };
    return this.deps.journal.saveCartSession(record).then(
      () => this.deps.onSync(),
      (e: unknown) => (this.deps.log ?? console.error)('[zoziz] cart session not stored', e instanceof Error ? e.message : String(e)),
    );
  }

  /** Hands the open session over (checkout, hold) without storing it. */
  takeCartSession(): OpenCartSession | null {
    const session = this.s.session;
    this.stopAnnul();
    if (session) this.set({ session: null });
    return session;
  }

  /** The screen closes: a running annul timer ends its session now. */
  dispose(): Promise<void> {
    const pending = this.annulTimer !== null;
    this.stopAnnul();
    return pending ? this.closeCartSession('annulled') : Promise.resolve();
  }

  setLastSale(lastSale: LastSale | null): void {
    this.set({ lastSale });
  }

  private armAnnul(): void {
    this.stopAnnul();
    this.annulTimer = this.timers.set(() => {
      this.annulTimer = null;
      void this.closeCartSession('annulled');
    }, ANNUL_AFTER_MS);
  }

  private stopAnnul(): void {
    if (this.annulTimer === null) return;
    this.timers.clear(this.annulTimer);
    this.annulTimer = null;
  }
}
