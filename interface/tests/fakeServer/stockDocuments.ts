// The fake back office's stock documents: goods purchases and transfers between points of sale,
// with stock per point, cost records, and de-duplication of a document by its client uuid (a
// repeated uuid answers the stored document again and changes nothing). These are the only
// transfer routes: the transfers tab and the bulk dialog's quick transfer both meet them.
import { randomUUID } from 'node:crypto';
import { docTotal } from '../../catalogue/stock/documentTotals';
import type { FakeBackOffice, Json, RouteAnswer } from './server';

export interface StockPoint {
  _id: string;
  name: string;
}

export interface CostEntry {
  bySupplier: Record<string, number>;
  last: number;
  avg: number;
  /** Units bought, for the running average. */
  bought: number;
}

const ok = (body: unknown): RouteAnswer => ({ status: 200, body });
const fail = (status: number, message: string): RouteAnswer => ({ status, body: { message } });
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : NaN);
const TRANSFERS = 'transfers';

export class StockOffice {
  points: StockPoint[] = [
    { _id: 'p1', name: 'Орталық' },
    { _id: 'p2', name: 'Қойма' },
  ];
  suppliers: StockPoint[] = [{ _id: 's1', name: 'Сүт зауыты' }];
  /** Cashier id → own point of sale, or "none"; a cashier not here chooses the sending point. */
  readonly ownPoints = new Map<string, string>();
  mode: 'receive' | 'instant' = 'receive';
  readonly costs = new Map<string, CostEntry>();
  /** Item id → point id → quantity on hand. */
  readonly stock = new Map<string, Map<string, number>>();
  /** Purchases by client uuid, in the order taken. */
  readonly purchases = new Map<string, { doc: Json; answer: Json }>();

  /** `firstTransferNo`: the number of the first transfer taken. */
  constructor(
    private readonly server: FakeBackOffice,
    private readonly firstTransferNo = 101,
  ) {}

  /** Transfers in the order taken; kept with the server's records, by client uuid. */
  get transfers(): Json[] {
    return [...(this.server.records.get(TRANSFERS)?.values() ?? [])];
  }

  /** Back to two points, one supplier, send-and-receive mode and no documents or stock. */
  reset(): void {
    this.points = [
      { _id: 'p1', name: 'Орталық' },
      { _id: 'p2', name: 'Қойма' },
    ];
    this.suppliers = [{ _id: 's1', name: 'Сүт зауыты' }];
    this.mode = 'receive';
    this.ownPoints.clear();
    this.costs.clear();
    this.stock.clear();
    this.purchases.clear();
    this.server.records.delete(TRANSFERS);
  }

  onHand(itemId: string, pointId: string): number {
    return this.stock.get(itemId)?.get(pointId) ?? 0;
  }

  setStock(itemId: string, pointId: string, qty: number): void {
    let byPoint = this.stock.get(itemId);
    if (!byPoint) this.stock.set(itemId, (byPoint = new Map()));
    byPoint.set(pointId, Math.round(qty * 1000) / 1000);
  }

  private move(itemId: string, pointId: string, delta: number): void {
    this.setStock(itemId, pointId, this.onHand(itemId, pointId) + delta);
  }

  private item(id: string): Json | undefined {
    return this.server.catalog.items.find((i) => i._id === id);
  }

  install(): this {
    const s = this.server;
    const body = (b: unknown) => (b ?? {}) as Json;
    s.route('GET', '/pos-terminal/purchases/meta', () => ok({ points: this.points, suppliers: this.suppliers }));
    s.route('GET', '/pos-terminal/purchases/costs', ({ req }) => {
      const supplier = req.query.get('supplierId') ?? '';
      const costs: Json = {};
      for (const id of (req.query.get('ids') ?? '').split(',').filter(Boolean)) {
        const c = this.costs.get(id);
        if (c) costs[id] = { supplier: supplier && supplier in c.bySupplier ? c.bySupplier[supplier] : null, last: c.last, avg: c.avg };
      }
      return ok({ costs });
    });
    s.route('POST', '/pos-terminal/purchases', ({ req }) => this.purchase(body(req.body)));

    s.route('GET', '/pos-terminal/transfers', ({ req }) => this.listTransfers(req.query));
    s.route('GET', '/pos-terminal/transfers/stock', ({ req }) => {
      const stock: Json = {};
      for (const id of (req.query.get('ids') ?? '').split(',').filter(Boolean)) stock[id] = Object.fromEntries(this.stock.get(id) ?? []);
      return ok({ stock });
    });
    s.route('GET', '/pos-terminal/transfers/:id', ({ params }) => {
      const found = this.transfers.find((x) => x._id === decodeURIComponent(params[0]));
      return found ? ok({ transfer: found }) : fail(404, 'transfer not found');
    });
    s.route('POST', '/pos-terminal/transfers', ({ req }) => this.createTransfer(body(req.body)));
    s.route('POST', '/pos-terminal/transfers/:id/receive', ({ req, params }) => this.receive(decodeURIComponent(params[0]), body(req.body)));
    s.route('POST', '/pos-terminal/transfers/:id/cancel', ({ params }) => this.cancel(decodeURIComponent(params[0])));
    return this;
  }

  private purchase(b: Json): RouteAnswer {
    const uuid = typeof b.uuid === 'string' ? b.uuid : '';
    const lines = Array.isArray(b.lines) ? (b.lines as Json[]) : null;
    if (!uuid || !lines || !lines.length) return fail(400, 'bad purchase');
    const stored = this.purchases.get(uuid);
    if (stored) return ok({ purchase: stored.answer, duplicate: true });
    const pointId = typeof b.pointId === 'string' ? b.pointId : this.points.length === 1 ? this.points[0]._id : '';
    if (!pointId) return fail(400, 'choose a point of sale');
    const parsed = lines.map((l) => ({ itemId: String(l.itemId ?? ''), quantity: num(l.quantity), price: num(l.price) }));
    if (parsed.some((l) => !l.itemId || !(l.quantity > 0) || !(l.price >= 0))) return fail(400, 'bad purchase line');
    const total = docTotal(parsed.map((l) => ({ qty: l.quantity, price: l.price })));
    const supplierId = typeof b.supplierId === 'string' ? b.supplierId : '';
    const paid = !supplierId || b.paidAll === true ? total : 0;
    for (const l of parsed) {
      this.move(l.itemId, pointId, l.quantity);
      const c = this.costs.get(l.itemId) ?? { bySupplier: {}, last: 0, avg: 0, bought: 0 };
      c.avg = Math.round(((c.avg * c.bought + l.price * l.quantity) / (c.bought + l.quantity)) * 100) / 100;
      c.bought += l.quantity;
      c.last = l.price;
      if (supplierId) c.bySupplier[supplierId] = l.price;
      this.costs.set(l.itemId, c);
    }
    const answer: Json = { _id: `pur-${randomUUID()}`, linesCount: parsed.length, total, paid, lines: parsed };
    this.purchases.set(uuid, { doc: { ...b, pointId }, answer });
    return ok({ purchase: answer, duplicate: false });
  }

  private listTransfers(q: URLSearchParams): RouteAnswer {
    let list = this.transfers;
    const incoming = q.get('incoming');
    if (incoming) list = list.filter((x) => x.toPointId === incoming && x.status === 'sent');
    const status = q.get('status');
    if (status) list = list.filter((x) => x.status === status);
    const pointId = q.get('pointId');
    if (pointId) list = list.filter((x) => x.fromPointId === pointId);
    const answer: Json = { transfers: list.map(({ lines: _lines, ...head }) => head) };
    if (q.get('meta') === '1') {
      answer.points = this.points;
      answer.mode = this.mode;
      const own = this.ownPoints.get(q.get('cashierId') ?? '');
      if (own !== undefined) answer.ownPointId = own;
    }
    return ok(answer);
  }

  private mayTransfer(cashierId: unknown): boolean {
    const c = this.server.cashiers.get(String(cashierId ?? ''));
    return !c || c.isOwner === true || c.permissions?.manageTransfers === true;
  }

  private pointName(id: string): string {
    return this.points.find((p) => p._id === id)?.name ?? '';
  }

  createTransfer(b: Json): RouteAnswer {
    const uuid = typeof b.uuid === 'string' ? b.uuid : '';
    if (!uuid) return fail(400, 'bad transfer');
    const known = this.server.records.get(TRANSFERS)?.get(uuid);
    if (known) return ok({ transfer: known });
    if (!this.mayTransfer(b.cashierId)) return fail(403, 'no right');
    const from = String(b.fromPointId ?? '');
    const to = String(b.toPointId ?? '');
    if (!this.pointName(from) || !this.pointName(to) || from === to) return fail(400, 'bad route');
    const raw = Array.isArray(b.lines) ? (b.lines as Json[]) : [];
    if (!raw.length) return fail(400, 'no lines');
    const tierCodes = this.server.catalog.priceTiers.map((t) => String(t.code));
    const lines = raw.map((l) => {
      const itemId = String(l.itemId ?? '');
      const item = this.item(itemId);
      const prices = (Array.isArray(item?.sellPrice) ? (item!.sellPrice as Json[]) : []).filter((p) => tierCodes.includes(String(p.tierCode)));
      return {
        itemId,
        name: String(item?.name ?? itemId),
        unit: String(item?.unit ?? 'шт'),
        quantity: num(l.quantity),
        prices: { tiers: Object.fromEntries(prices.map((p) => [String(p.tierCode), num(p.value)])) },
      };
    });
    if (lines.some((l) => !(l.quantity > 0))) return fail(400, 'bad quantity');
    const sums = Object.fromEntries(tierCodes.map((code) => [code, docTotal(lines.map((l) => ({ qty: l.quantity, price: l.prices.tiers[code] ?? 0 })))]));
    const status = this.mode === 'receive' ? 'sent' : 'posted';
    for (const l of lines) {
      this.move(l.itemId, from, -l.quantity);
      if (status === 'posted') this.move(l.itemId, to, l.quantity);
    }
    const transfer: Json = {
      ...b,
      _id: `tr-${randomUUID()}`,
      docNo: this.firstTransferNo + this.transfers.length,
      status,
      fromPointId: from,
      fromPointName: this.pointName(from),
      toPointId: to,
      toPointName: this.pointName(to),
      sentAt: new Date().toISOString(),
      sentBy: String(this.server.cashiers.get(String(b.cashierId ?? ''))?.name ?? ''),
      linesCount: lines.length,
      sums: { tiers: sums },
      pricesFixed: true,
      lines,
    };
    this.server.takeRecord(TRANSFERS, uuid, () => transfer);
    return ok({ transfer });
  }

  private receive(id: string, b: Json): RouteAnswer {
    const x = this.transfers.find((t) => t._id === id);
    if (!x) return fail(404, 'transfer not found');
    const got = Array.isArray(b.lines) ? (b.lines as Json[]) : [];
    const lines = x.lines as Array<Json & { itemId: string; quantity: number }>;
    // The same receipt again (its answer was lost) is answered as it was taken.
    if (x.status === 'received' && JSON.stringify(x.receivedLines) === JSON.stringify(got)) return ok({ transfer: x });
    if (x.status !== 'sent') return fail(409, 'transfer is not in transit');
    for (const g of got) {
      const line = lines[Number(g.position)];
      const qty = num(g.receivedQuantity);
      if (!line || !(qty >= 0) || qty > line.quantity) return fail(400, 'bad received quantity');
    }
    lines.forEach((line, position) => {
      const g = got.find((r) => Number(r.position) === position);
      this.move(line.itemId, String(x.toPointId), g ? num(g.receivedQuantity) : line.quantity);
    });
    x.status = 'received';
    x.receivedLines = got;
    return ok({ transfer: x });
  }

  private cancel(id: string): RouteAnswer {
    const x = this.transfers.find((t) => t._id === id);
    if (!x) return fail(404, 'transfer not found');
    if (x.status === 'cancelled') return ok({ transfer: x });
    if (x.status !== 'sent') return fail(409, 'transfer is not in transit');
    for (const line of x.lines as Array<{ itemId: string; quantity: number }>) this.move(line.itemId, String(x.fromPointId), line.quantity);
    x.status = 'cancelled';
    return ok({ transfer: x });
  }
}

/** Adds the purchase and transfer routes to a fake back office and returns their state. */
export function installStockDocuments(server: FakeBackOffice, firstTransferNo?: number): StockOffice {
  return new StockOffice(server, firstTransferNo).install();
}
