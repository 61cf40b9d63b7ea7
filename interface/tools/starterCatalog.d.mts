export const STARTER_SEED: number;
export const STARTER_COUNT: number;
export const STARTER_MODULE_PATH: string;
export function generateStarterCatalog(opts?: { seed?: number; count?: number }): {
  items: import('../assets/starterCatalog.js').StarterEntry[];
  sections: import('../assets/starterCatalog.js').StarterSection[];
};
export function renderStarterModule(catalog: ReturnType<typeof generateStarterCatalog>): string;
