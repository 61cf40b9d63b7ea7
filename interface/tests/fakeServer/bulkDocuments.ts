// Write-offs and stock counts on the fake back office, beside the transfer routes of the stock
// office that the cart's quick transfer meets. Each document is taken once per client uuid: a
// repeat answers the stored document again. Registered on a server with `registerStockDocumentRoutes`.
import { randomUUID } from 'node:crypto';
import type { FakeBackOffice, Json, RecordedRequest, RouteAnswer } from './server';
import { installStockDocuments, type StockOffice } from './stockDocuments';

export interface StockDocumentOptions {
  /** The shop's points of sale, as the transfer list reports them. */
  points?: Array<{ _id: string; name: string }>;
  /** Every known cashier's own point: an id, "none", or absent. */
  ownPointId?: string;
}

const fail = (status: number, message: string, code: string): RouteAnswer => ({ status, body: { message, code } });

function bodyOf(req: RecordedRequest): Json {
  return req.body && typeof req.body === 'object' ? (req.body as Json) : {};
}

function mayManage(server: FakeBackOffice, cashierId: unknown, right: string): boolean {
  const c = server.cashiers.get(String(cashierId ?? ''));
  if (!c) return true;
  return c.isOwner === true || c.permissions?.[right] === true;
}

function linesValid(lines: unknown, qty: string): boolean {
  return (
    Array.isArray(lines) &&
    lines.length > 0 &&
    lines.every((l) => l && typeof l === 'object' && typeof (l as Json).itemId === 'string' && typeof (l as Json)[qty] === 'number')
  );
}

/** Takes a document once by its client uuid, numbering documents of a kind from 1. */
function takeDocument(server: FakeBackOffice, kind: string, b: Json): Json {
  const no = (server.records.get(kind)?.size ?? 0) + 1;
  return server.takeRecord(kind, String(b.clientUuid), () => ({ _id: randomUUID(), docNo: no, ...b })).body as Json;
}

/** The documents stored of one kind, in the order they were taken. */
export function storedDocuments(server: FakeBackOffice, kind: 'writeoffs' | 'stockCounts' | 'transfers'): Json[] {
  return [...(server.records.get(kind)?.values() ?? [])];
}

/** Write-off and stock-count routes, and the stock office's transfers numbered from 1. */
export function registerStockDocumentRoutes(server: FakeBackOffice, opts: StockDocumentOptions = {}): StockOffice {
  server.route('POST', '/pos-terminal/writeoffs', ({ req }) => {
    const b = bodyOf(req);
    if (!b.clientUuid || typeof b.reason !== 'string' || !linesValid(b.lines, 'quantity')) return fail(400, 'bad write-off', 'BAD_REQUEST');
    if (!mayManage(server, b.cashierId, 'manageStock')) return fail(403, 'no right', 'FORBIDDEN');
    return { status: 200, body: { writeoff: takeDocument(server, 'writeoffs', b) } };
  });
  server.route('POST', '/pos-terminal/stock-set', ({ req }) => {
    const b = bodyOf(req);
    if (!b.clientUuid || !linesValid(b.lines, 'counted')) return fail(400, 'bad stock count', 'BAD_REQUEST');
    if (!mayManage(server, b.cashierId, 'manageStock')) return fail(403, 'no right', 'FORBIDDEN');
    return { status: 200, body: { count: takeDocument(server, 'stockCounts', b) } };
  });
  const office = installStockDocuments(server, 1);
  if (opts.points) office.points = opts.points;
  if (opts.ownPointId !== undefined) for (const id of server.cashiers.keys()) office.ownPoints.set(id, opts.ownPointId);
  return office;
}
