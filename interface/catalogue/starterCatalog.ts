// The demo mode's starter catalogue: a large asset fetched and parsed only on the first catalogue
// request, then kept for the life of the page (a failed load is kept too, until a reload).
import type { StarterEntry, StarterSection } from '../assets/starterCatalog.js';
import type { QuickSection } from '../foundation/catalog';
import type { CatalogItem } from '../foundation/values';
import type { StarterCatalog } from '../domain/starterCatalog';

export const DEMO_TIER_CODES = ['retail', 'wholesale', 'dealer'] as const;

export function starterEntryToItem(e: StarterEntry): CatalogItem {
  const item: CatalogItem = {
    _id: e.i,
    name: e.n,
    barcodes: e.b,
    unit: e.u,
    tags: [e.c],
    sellPrice: DEMO_TIER_CODES.map((tierCode, k) => ({ tierCode, value: e.p[k] })),
  };
  if (e.k !== undefined) item.packQuantity = e.k;
  if (e.x !== undefined) item.boxQuantity = e.x;
  return item;
}

export function starterSectionToQuick(s: StarterSection, index: number): QuickSection {
  return { _id: `demo-s${index}`, name: s.n, itemIds: s.ids };
}

type StarterModule = { items: StarterEntry[]; sections: StarterSection[] };

/** One loader per page: the first call starts the load, every call shares its result or failure. */
export function makeStarterCatalogLoader(load: () => Promise<StarterModule>): () => Promise<StarterCatalog> {
  let pending: Promise<StarterCatalog> | null = null;
  return () => {
    pending ??= load().then((mod) => ({
      items: mod.items.map(starterEntryToItem),
      quickSections: mod.sections.map(starterSectionToQuick),
    }));
    return pending;
  };
}

export const loadStarterCatalog = makeStarterCatalogLoader(() => import('../assets/starterCatalog.js'));
