export const STARTER_SEED: number;
export const STARTER_COUNT: number;
export const STARTER_MODULE_PATH: string;
export function generateStarterCatalog(opts?: { seed?: number; count?: number }): {
  items: import('../assets/starter-catalog.js').StarterEntry[];
  sections: import('../assets/starter-catalog.js').StarterSection[];
};
export function renderStarterModule(catalog: ReturnType<typeof generateStarterCatalog>): string;
