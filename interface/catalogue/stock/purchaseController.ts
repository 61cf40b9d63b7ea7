// The purchase tab's state and rules: the draft kept per administrator in browser storage and
// written on every change; the number pages that take an item's quantity and price (the price
// page proposes what this supplier, else anyone, was paid last); items made on the spot; and the
// post, sent once per draft whatever happens to its answer.
import { Beeps } from '../../foundation/audio/beeps';
import { Controller, computed, loader, said, signal, task, valueOf, type ReadonlySignal, type Said, type Signal } from '../../foundation/controller';
import type { CatalogIndex } from '../../foundation/catalog/catalogIndex';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { formatMoney } from '../../foundation/values/formatting';
import { defaultTierCode } from '../../foundation/values/tiers';
import { newUuid as platformUuid } from '../../foundation/values/uuid';
import { isTrue } from '../../domain/rights';
import { ConnectionSeen, readFailure } from '../../server/api/failureWords';
import type { CashierRecord } from '../../server/api/records';
import { answeredItem, catalogItemOf, type NewItem, type SavedItem } from '../items/itemSave';
import {
  addToLines,
  costRecordFrom,
  draftTotal,
  emptyDraft,
  loadDraft,
  pointChoiceNeeded,
  pointUsed,
  postFailure,
  postOutcome,
  purchaseDocument,
  saveDraft,
  withLines,
  type CostRecord,
  type DraftStorage,
  type Point,
  type PurchaseDraft,
  type PurchaseLine,
} from './purchaseDraft';

type Doc = Record<string, unknown>;

export interface PurchaseApi {
  purchases(cashierId: string): {
    meta(): Promise<unknown>;
    costs(ids: string[], supplierId?: string): Promise<unknown>;
    create(doc: Doc): Promise<unknown>;
  };
  createItem(cashierId: string, item: Doc, clientUuid: string): Promise<unknown>;
  autoCode(cashierId: string): Promise<{ code: string }>;
  weightCode(cashierId: string): Promise<{ barcode: string; plu: unknown }>;
}

export interface PurchaseServices {
  admin: CashierRecord;
  api: PurchaseApi;
  index: CatalogIndex;
  pointOfSale?: { _id: string; name: string } | null;
  tiers: PriceTier[];
  /** Given when the register has an item editor: then items may be created from the panel. */
  newItem?: {
    suggest?(code: string): Promise<string[]>;
    scaleCode?(code: string): string | null | undefined;
    onAdded?(item: CatalogItem): void;
  };
  /** The browser storage by default; null keeps the draft on screen only. */
  storage?: DraftStorage | null;
  newUuid?: () => string;
}

/** The highest purchase price an item editor accepts. */
export const MAX_ITEM_PRICE = 10_000_000;

export type PurchasePage =
  | { kind: 'qty'; item: CatalogItem; initial: number; then: 'price' | 'replace' }
  | { kind: 'add'; item: CatalogItem; already: number }
  | { kind: 'price'; item: CatalogItem; qty: number; initial?: number; then: 'add' | 'replace' };

export interface PurchaseMeta {
  points: Point[];
  suppliers: Point[];
}

/** The new item dialog as the panel opens it: its draft and the client uuid of its every save. */
export interface ItemCreation {
  draft: { barcode?: string; name?: string };
  uuid: string;
}

function pointsFrom(v: unknown): Point[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((p): p is Record<string, unknown> => typeof p === 'object' && p !== null)
    .map((p) => ({ _id: String(p._id ?? ''), name: String(p.name ?? '') }));
}

function browserStorage(): DraftStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function sellPriceOf(item: CatalogItem, tiers: readonly PriceTier[]): number {
  const code = defaultTierCode(tiers);
  return item.sellPrice?.find((p) => p.tierCode === code)?.value ?? 0;
}

export class PurchaseController extends Controller {
  readonly #seen = new ConnectionSeen();
  readonly #storage: DraftStorage | null;
  readonly #draft: Signal<PurchaseDraft>;
  readonly draft: ReadonlySignal<PurchaseDraft>;
  readonly meta = loader(() => this.readMeta(), { describe: (e) => readFailure(e) });
  readonly #page = signal<PurchasePage | null>(null);
  readonly #creating = signal<ItemCreation | null>(null);
  readonly #error = signal<Said[] | null>(null);
  readonly #success = signal<Said | null>(null);
  readonly #clearAsk = signal(false);
  // Cost records of this panel for the chosen supplier; a new supplier starts a new map, and an
  // answer for the old one lands in the old map, out of sight.
  readonly #costs = signal<ReadonlyMap<string, CostRecord | null>>(new Map());
  #asked = new Set<string>();
  #sentCost: number | undefined;
  readonly page: ReadonlySignal<PurchasePage | null> = this.#page;
  readonly creating: ReadonlySignal<ItemCreation | null> = this.#creating;
  readonly success: ReadonlySignal<Said | null> = this.#success;
  readonly clearAsk: ReadonlySignal<boolean> = this.#clearAsk;
  readonly posting = task((draft: PurchaseDraft, pointId: string | undefined) => this.send(draft, pointId));
  readonly points = computed(() => valueOf(this.meta.state.value)?.points ?? []);
  readonly suppliers = computed(() => valueOf(this.meta.state.value)?.suppliers ?? []);
  /** A point must be chosen: the register has none and the shop has more than one. */
  readonly pointNeeded = computed(() => pointChoiceNeeded(this.registerPoint, this.points.value));
  readonly total = computed(() => draftTotal(this.#draft.value.lines));
  /** The error line: after a changed duplicate, what the server holds; else the last failure. */
  readonly error = computed<Said[] | null>(() => {
    const block = this.#draft.value.dupBlock;
    return block ? [said('purchaseDupChanged', { n: block.n, sum: formatMoney(block.sum) })] : this.#error.value;
  });
  readonly metaError = computed(() => {
    const s = this.meta.state.value;
    return s.status === 'failed' ? s.error : null;
  });

  constructor(private readonly s: PurchaseServices) {
    super();
    this.#storage = s.storage === undefined ? browserStorage() : s.storage;
    const byId = (id: string) => s.index.byId.get(id);
    this.#draft = signal(loadDraft(this.#storage, s.admin.id, this.uuid, byId));
    this.draft = this.#draft;
    void this.meta.load();
  }

  private readonly uuid = (): string => (this.s.newUuid ?? platformUuid)();

  get index(): CatalogIndex {
    return this.s.index;
  }

  get tiers(): PriceTier[] {
    return this.s.tiers;
  }

  get pointOfSale(): { _id: string; name: string } | null | undefined {
    return this.s.pointOfSale;
  }

  /** Items may be made from the panel: the register has an item editor and the administrator the right. */
  get canCreate(): boolean {
    const admin = this.s.admin;
    return (admin.isOwner === true || isTrue(admin.permissions, 'editItems')) && this.s.newItem !== undefined;
  }

  get newItem(): PurchaseServices['newItem'] {
    return this.s.newItem;
  }

  private get registerPoint(): string | undefined {
    return this.s.pointOfSale?._id || undefined;
  }

  private get calls() {
    return this.s.api.purchases(this.s.admin.id);
  }

  private async readMeta(): Promise<PurchaseMeta> {
    const m = (await this.#seen.call(() => this.calls.meta())) as Record<string, unknown> | null;
    return { points: pointsFrom(m?.points), suppliers: pointsFrom(m?.suppliers) };
  }

  /** Every change is written at once, so closing the panel right after it loses nothing. */
  private setDraft(next: PurchaseDraft): void {
    saveDraft(this.#storage, this.s.admin.id, next);
    this.#draft.value = next;
  }

  private edit(lines: PurchaseLine[]): void {
    this.setDraft(withLines(this.#draft.peek(), lines, this.uuid));
  }

  /** The cost record of an item for the chosen supplier; undefined until it came. */
  costOf(itemId: string): CostRecord | null | undefined {
    return this.#costs.value.get(itemId);
  }

  private askCost(item: CatalogItem): void {
    const map = this.#costs.peek();
    if (map.has(item._id) || this.#asked.has(item._id)) return;
    this.#asked.add(item._id);
    const done = (rec: CostRecord | null) => {
      if (this.#costs.peek() !== map) return;
      this.#costs.value = new Map(map).set(item._id, rec);
    };
    this.#seen
      .call(() => this.calls.costs([item._id], this.#draft.peek().supplierId || undefined))
      .then(
        (a) => done(costRecordFrom(((a ?? {}) as { costs?: Record<string, unknown> }).costs?.[item._id])),
        () => done(null),
      );
  }

  /** An item found by the field: more of a listed one, else its quantity and then its price. */
  take(item: CatalogItem): void {
    if (this.posting.busy.peek()) return;
    this.#error.value = null;
    this.#success.value = null;
    this.#clearAsk.value = false;
    const listed = this.#draft.peek().lines.find((l) => l.item._id === item._id);
    if (listed) return void (this.#page.value = { kind: 'add', item: listed.item, already: listed.qty });
    this.askCost(item);
    this.#page.value = { kind: 'qty', item, initial: 1, then: 'price' };
  }

  /** Nothing found for a code: the new item dialog with the right to make one, else a refusal. */
  missing(code: string): 'clear' | 'select' {
    if (this.canCreate) {
      this.#error.value = null;
      this.#creating.value = { draft: /^\d+$/.test(code) ? { barcode: code } : { name: code }, uuid: this.uuid() };
      return 'clear';
    }
    this.#error.value = [said('purchaseNotFoundNoRight', { code })];
    Beeps.notFound();
    return 'select';
  }

  openNewItem(): void {
    this.#creating.value = { draft: {}, uuid: this.uuid() };
  }

  closeNewItem(): void {
    this.#creating.value = null;
  }

  /**
   * The new item dialog's save: the item made on the server under the dialog's uuid, and joined to
   * the catalogue however the dialog ends.
   */
  async createItem(item: NewItem): Promise<SavedItem> {
    const uuid = this.#creating.peek()?.uuid ?? this.uuid();
    this.#sentCost = item.purchasePrice;
    const created = answeredItem(await this.#seen.call(() => this.s.api.createItem(this.s.admin.id, { ...item }, uuid)));
    this.s.newItem?.onAdded?.(catalogItemOf(created));
    return created;
  }

  /** The shop's own code for a new item, from the server. */
  async autoCode(): Promise<string> {
    return (await this.#seen.call(() => this.s.api.autoCode(this.s.admin.id))).code;
  }

  weightCode(): Promise<{ barcode: string; plu: unknown }> {
    return this.#seen.call(() => this.s.api.weightCode(this.s.admin.id));
  }

  /** The made item goes into the purchase: its quantity page, its cost as the proposal. */
  created(saved: SavedItem): void {
    const item = catalogItemOf(saved);
    this.#creating.value = null;
    const avg = Number(saved.purchasePrice ?? this.#sentCost ?? 0) || 0;
    this.#costs.value = new Map(this.#costs.peek()).set(item._id, { supplier: null, last: 0, avg });
    this.#page.value = { kind: 'qty', item, initial: 1, then: 'price' };
  }

  editQty(line: PurchaseLine): void {
    this.#page.value = { kind: 'qty', item: line.item, initial: line.qty, then: 'replace' };
  }

  editPrice(line: PurchaseLine): void {
    this.askCost(line.item);
    this.#page.value = { kind: 'price', item: line.item, qty: line.qty, initial: line.price, then: 'replace' };
  }

  deleteLine(itemId: string): void {
    this.edit(this.#draft.peek().lines.filter((x) => x.item._id !== itemId));
  }

  /** Back from a number page: from a new line's price to its quantity, else to the list. */
  back(): void {
    const page = this.#page.peek();
    this.#page.value = page?.kind === 'price' && page.then === 'add' ? { kind: 'qty', item: page.item, initial: page.qty, then: 'price' } : null;
  }

  /** The number page's value. */
  pageOk(value: number): void {
    const page = this.#page.peek();
    if (!page) return;
    const lines = this.#draft.peek().lines;
    const id = page.item._id;
    if (page.kind === 'qty' && page.then === 'price') return void (this.#page.value = { kind: 'price', item: page.item, qty: value, then: 'add' });
    this.#page.value = null;
    if (page.kind === 'add') this.edit(addToLines(lines, page.item, value));
    else if (page.kind === 'qty') this.edit(lines.map((l) => (l.item._id === id ? { ...l, qty: value } : l)));
    else if (page.then === 'add') this.edit(addToLines(lines, page.item, page.qty, value));
    else this.edit(lines.map((l) => (l.item._id === id ? { ...l, price: value } : l)));
  }

  choosePoint(pointId: string): void {
    this.setDraft({ ...this.#draft.peek(), pointId });
  }

  chooseSupplier(supplierId: string): void {
    this.#costs.value = new Map();
    this.#asked = new Set();
    this.setDraft({ ...this.#draft.peek(), supplierId });
  }

  setPaid(paidAll: boolean): void {
    this.setDraft({ ...this.#draft.peek(), paidAll });
  }

  askClear(ask: boolean): void {
    this.#clearAsk.value = ask;
  }

  clear(): void {
    const d = this.#draft.peek();
    this.#clearAsk.value = false;
    this.#error.value = null;
    this.setDraft({ ...emptyDraft(this.uuid(), d.pointId), supplierId: d.supplierId, paidAll: d.paidAll });
  }

  /** The post button ("as new" after a changed duplicate): checked at once, then sent. */
  post(asNew: boolean): Promise<unknown> | undefined {
    if (this.posting.busy.peek()) return;
    const draft = this.#draft.peek();
    if (!draft.lines.length) return void (this.#error.value = [said('transferNoLines')]);
    const pointId = pointUsed(this.registerPoint, draft.pointId, this.points.peek());
    if (this.pointNeeded.peek() && !pointId) return void (this.#error.value = [said('purchaseNeedPoint')]);
    let sending = draft;
    if (asNew) {
      const { dupBlock: _lifted, ...rest } = draft;
      sending = { ...rest, uuid: this.uuid() };
      this.setDraft(sending);
    } else if (draft.dupBlock) return;
    this.#error.value = null;
    this.#success.value = null;
    return this.posting.run(sending, pointId);
  }

  private async send(sending: PurchaseDraft, pointId: string | undefined): Promise<void> {
    const doc = purchaseDocument(sending, pointId);
    const offline = this.#seen.offline;
    try {
      const outcome = postOutcome(doc, await this.#seen.call(() => this.calls.create({ ...doc })));
      // After a changed duplicate the uuid stays: pressing again meets the same stored document.
      if (outcome.kind === 'dupChanged') return this.setDraft({ ...this.#draft.peek(), dupBlock: { n: outcome.n, sum: outcome.sum } });
      this.setDraft(emptyDraft(this.uuid(), this.#draft.peek().pointId));
      this.#success.value = said(outcome.debt ? 'purchaseDoneDebt' : 'purchaseDone', { n: outcome.n, sum: formatMoney(outcome.sum) });
    } catch (e) {
      this.#error.value = postFailure(e, offline);
    }
  }
}
