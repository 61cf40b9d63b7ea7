// The catalogue index of the sale screen, kept for one catalogue at a time: the log-in screen
// starts it while the cashier types the PIN, and the sale screen then finds it built.
import { startCatalogIndex, type CatalogIndexBuild, type CatalogIndexBuildOptions } from '../../foundation/catalog/catalogIndex';
import type { CatalogItem } from '../../foundation/values/catalogItem';

let kept: { items: readonly CatalogItem[]; build: CatalogIndexBuild } | null = null;

/**
 * The index build of this very item list: the kept one when it was started for it, else a new
 * one, which is kept instead and stops the old.
 */
export function sharedCatalogIndex(items: readonly CatalogItem[], options?: CatalogIndexBuildOptions): CatalogIndexBuild {
  if (kept && kept.items === items) return kept.build;
  kept?.build.cancel();
  const build = startCatalogIndex(items, options);
  kept = { items, build };
  return build;
}

/** Stops and lets go of the kept index (the register has no catalogue to sell from any more). */
export function dropSharedCatalogIndex(): void {
  kept?.build.cancel();
  kept = null;
}
