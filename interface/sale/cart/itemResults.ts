// What a saved item does to the open cart: the lines that sell it take its new name, unit and
// tier price (a price the cashier set by hand stays), and a line opened under a local id takes
// the server's id once the save brought one.
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { isLocalItemId } from '../../server/sync/localIds';
import type { SaleLine } from '../../domain/saleRecords';

export type SavedCatalogItem = Pick<CatalogItem, '_id' | 'name' | 'unit' | 'sellPrice'>;

/** The cart line `key` made a line of the new catalogue item, at its price in the current tier. */
export function lineToCatalogItem(lines: readonly SaleLine[], key: string, item: SavedCatalogItem, price: number): SaleLine[] | null {
  const at = lines.findIndex((l) => l.key === key);
  if (at < 0) return null;
  const { priceManual: _manual, ...line } = lines[at];
  const next = [...lines];
  next[at] = { ...line, itemId: item._id, name: item.name, unit: item.unit || line.unit, price };
  return next;
}

/** The lines after an item edit; `fromId` is the item id of the line the dialog was opened from. */
export function linesAfterItemEdit(
  lines: readonly SaleLine[],
  item: SavedCatalogItem,
  fromId: string | undefined,
  price: (item: SavedCatalogItem) => number,
): SaleLine[] | null {
  let changed = false;
  const next = lines.map((l) => {
    const fromLine = fromId !== undefined && l.itemId === fromId;
    if (l.itemId !== item._id && !fromLine) return l;
    changed = true;
    const itemId = fromLine && item._id && !isLocalItemId(item._id) ? item._id : l.itemId;
    const renamed: SaleLine = { ...l, itemId, name: item.name, unit: item.unit || l.unit };
    return l.priceManual ? renamed : { ...renamed, price: price(item) };
  });
  return changed ? next : null;
}
