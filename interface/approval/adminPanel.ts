// The administrator panel's gate and tabs: who opens it without a PIN, which tabs an
// administrator sees, and which tab opens first.
import { granted, isTrue, type RightsHolder } from '../domain/rights';

export type PanelTab = 'drawer' | 'terminals' | 'transfers' | 'purchase' | 'scales' | 'device';

export interface PanelAvailability {
  desktop: boolean;
  transfers: boolean;
  purchases: boolean;
  scales: boolean;
  unlink: boolean;
  /** Points of sale of the shop, when known. */
  points: number | null;
}

/** The cashier is their own administrator when owner or holding one of the panel's rights. */
export function panelSelf<C extends RightsHolder>(cashier: C): C | null {
  const p = cashier.permissions;
  const ok = cashier.isOwner === true || granted(p, 'posCashDrawer') || granted(p, 'manageTransfers') || granted(p, 'managePurchases');
  return ok ? cashier : null;
}

export function panelTabs(admin: RightsHolder, env: PanelAvailability): PanelTab[] {
  const owner = admin.isOwner === true;
  const p = admin.permissions;
  const drawer = owner || isTrue(p, 'posCashDrawer');
  const tabs: PanelTab[] = [];
  if (drawer) tabs.push('drawer');
  if (drawer && env.desktop) tabs.push('terminals');
  if ((owner || isTrue(p, 'manageTransfers')) && env.transfers && (env.points ?? 0) > 1) tabs.push('transfers');
  if ((owner || isTrue(p, 'managePurchases')) && env.purchases) tabs.push('purchase');
  if (drawer && env.scales) tabs.push('scales');
  if (drawer && env.unlink) tabs.push('device');
  return tabs;
}

/** "drawer", or "transfers" without the drawer right; a wanted tab that is not there falls back to the first. */
export function firstPanelTab(tabs: readonly PanelTab[], wanted?: PanelTab): PanelTab | null {
  if (wanted && tabs.includes(wanted)) return wanted;
  if (tabs.includes('drawer')) return 'drawer';
  if (tabs.includes('transfers')) return 'transfers';
  return tabs[0] ?? null;
}

const POINTS_KEY = 'zoziz:points';

/** The positive integer kept in browser storage, else unknown. */
export function storedPoints(storage: Pick<Storage, 'getItem'> | undefined = globalThis.localStorage): number | null {
  try {
    const n = Number(storage?.getItem(POINTS_KEY));
    return Number.isInteger(n) && n > 0 ? n : null;
  } catch {
    return null;
  }
}

export function rememberPoints(n: number, storage: Pick<Storage, 'setItem'> | undefined = globalThis.localStorage): void {
  if (!Number.isInteger(n) || n <= 0) return;
  try {
    storage?.setItem(POINTS_KEY, String(n));
  } catch {
    // Browser storage unavailable: the count is asked again next time.
  }
}

/** After the transfer list failed: the known number, or 2. */
export const pointsAfterFailure = (known: number | null): number => known ?? 2;
