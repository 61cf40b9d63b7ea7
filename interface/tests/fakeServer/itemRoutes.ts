// The back office's catalogue item calls: create (once per client id, as a replayed create after a
// lost answer must not make a second item), read, change, the shop's own codes and the names
// suggested for a barcode.
import { randomUUID } from 'node:crypto';
import type { FakeBackOffice, Json, RouteAnswer } from './server';

const ok = (body: Json): RouteAnswer => ({ status: 200, body });
const fail = (status: number, message: string, code: string, extra: Json = {}): RouteAnswer => ({ status, body: { message, code, ...extra } });

/** What a test sets: the names suggested per barcode and the next own codes. */
export interface ItemRouteState {
  suggestions: Map<string, string[]>;
  nextAutoCode: number;
  nextWeightPlu: number;
}

const ITEM_FIELDS = ['name', 'barcodes', 'unit', 'sellPrice', 'purchasePrice', 'weightPlu', 'minStock'] as const;

function itemFields(body: Json): Json {
  const out: Json = {};
  for (const f of ITEM_FIELDS) if (body[f] !== undefined) out[f] = body[f];
  return out;
}

export function registerItemRoutes(office: FakeBackOffice, state: ItemRouteState): void {
  const items = () => office.catalog.items;
  const byId = (id: string) => items().find((i) => i._id === id);
  const holderOf = (codes: unknown, except?: string) => {
    const list = Array.isArray(codes) ? codes.map(String) : [];
    return items().find((i) => i._id !== except && Array.isArray(i.barcodes) && i.barcodes.some((c) => list.includes(String(c))));
  };
  const pluHolder = (plu: unknown, except?: string) =>
    plu === undefined || plu === null ? undefined : items().find((i) => i._id !== except && i.weightPlu === plu);
  const created = () => {
    let m = office.records.get('items');
    if (!m) office.records.set('items', (m = new Map()));
    return m;
  };

  office.route('POST', '/pos-terminal/items/auto-code', () => ok({ code: String(state.nextAutoCode++) }));
  office.route('POST', '/pos-terminal/items/weight-code', () => {
    const plu = state.nextWeightPlu++;
    return ok({ barcode: `20${String(plu).padStart(5, '0')}`, plu });
  });
  office.route('GET', '/pos-terminal/barcode-suggestions/:code', ({ params }) =>
    ok({ suggestions: (state.suggestions.get(decodeURIComponent(params[0])) ?? []).map((name) => ({ name })) }),
  );
  office.route('POST', '/pos-terminal/items', ({ req }) => {
    const b = (req.body ?? {}) as Json;
    const clientUuid = String(b.clientUuid ?? '');
    if (!clientUuid || typeof b.name !== 'string') return fail(400, 'bad item', 'BAD_REQUEST');
    // A create seen before answers the item it made, as it stands now.
    const known = created().get(clientUuid);
    if (known) return ok({ item: byId(String(known._id)) ?? known });
    const holder = holderOf(b.barcodes);
    if (holder) return fail(409, 'barcode taken', 'BARCODE_TAKEN', { item: holder.name, itemId: holder._id });
    const plu = pluHolder(b.weightPlu);
    if (plu) return fail(409, 'plu taken', 'PLU_TAKEN', { value: b.weightPlu, item: plu.name });
    const item: Json = { barcodes: [], sellPrice: [], unit: 'шт', ...itemFields(b), _id: `item-${randomUUID()}` };
    created().set(clientUuid, item);
    office.accepted.push({ kind: 'items', id: clientUuid });
    office.putItem(item);
    return ok({ item });
  });
  office.route('GET', '/pos-terminal/items/:id', ({ params }) => {
    const found = byId(decodeURIComponent(params[0]));
    return found ? ok({ item: found }) : fail(404, 'item not found', 'NOT_FOUND');
  });
  office.route('PUT', '/pos-terminal/items/:id', ({ req, params }) => {
    const id = decodeURIComponent(params[0]);
    const found = byId(id);
    if (!found) return fail(404, 'item not found', 'NOT_FOUND');
    const patch = itemFields((req.body ?? {}) as Json);
    const holder = patch.barcodes ? holderOf(patch.barcodes, id) : undefined;
    if (holder) return fail(409, 'barcode taken', 'BARCODE_TAKEN', { item: holder.name, itemId: holder._id });
    const plu = pluHolder(patch.weightPlu, id);
    if (plu) return fail(409, 'plu taken', 'PLU_TAKEN', { value: patch.weightPlu, item: plu.name });
    const item: Json = { ...found, ...patch };
    if (patch.weightPlu === null) delete item.weightPlu;
    office.putItem(item);
    return ok({ item, skipped: office.editSkipped });
  });
}
