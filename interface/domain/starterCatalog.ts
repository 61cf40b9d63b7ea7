// The demo mode's starter catalogue as its loader gives it and the demo server answers from it.
import type { QuickSection } from '../foundation/catalog';
import type { CatalogItem } from '../foundation/values';

export interface StarterCatalog {
  items: CatalogItem[];
  quickSections: QuickSection[];
}
