// Merging a catalogue delta into the items held: changed items keep their place, deleted and
// doubled ones go, new ones are appended in the delta's order.

export interface HasId {
  _id: string;
}

export interface ItemDelta<T extends HasId> {
  items: T[];
  deleted: string[];
}

export function mergeCatalogDelta<T extends HasId>(items: T[], delta: ItemDelta<T>): T[] {
  if (delta.items.length === 0 && delta.deleted.length === 0) return items;
  const deleted = new Set(delta.deleted);
  const changed = new Map(delta.items.map((i) => [i._id, i]));
  const met = new Set<string>();
  const out: T[] = [];
  for (const item of items) {
    if (deleted.has(item._id) || met.has(item._id)) continue;
    met.add(item._id);
    out.push(changed.get(item._id) ?? item);
  }
  for (const item of delta.items) {
    if (met.has(item._id) || deleted.has(item._id)) continue;
    met.add(item._id);
    out.push(item);
  }
  return out;
}
