// The cashier rights the sale screen reads. Three readings: granted (truthy), true (exactly true)
// and not false (a missing value allows). The owner passes only where a check names the owner;
// the sale screen's refusals read the map as the server delivers it.

export type Permissions = Readonly<Record<string, unknown>> | undefined | null;

export interface RightsHolder {
  isOwner?: boolean;
  permissions?: Permissions;
}

export const SALE_RIGHTS = [
  'posDeleteLine',
  'posDecreaseQty',
  'posChangePrice',
  'posNewItemPrice',
  'posUniversal',
  'posChangeTier',
  'posTierCodes',
  'posPriceFloor',
  'posPriceFloorTier',
  'posDiscount',
  'posGiveDebt',
  'posRefund',
  'posCashDrawer',
  'editItems',
  'manageTransfers',
  'managePurchases',
  'viewReports',
  'posMinimize',
] as const;

const perm = (p: Permissions, right: string): unknown => (p ? p[right] : undefined);
export const granted = (p: Permissions, right: string): boolean => Boolean(perm(p, right));
export const isTrue = (p: Permissions, right: string): boolean => perm(p, right) === true;
export const notFalse = (p: Permissions, right: string): boolean => perm(p, right) !== false;

const owner = (c: RightsHolder): boolean => c.isOwner === true;

/** What the sale screen lets this cashier do. */
export function saleRights(c: RightsHolder) {
  const p = c.permissions;
  const drawer = granted(p, 'posCashDrawer');
  return {
    deleteLine: granted(p, 'posDeleteLine'),
    decreaseQty: granted(p, 'posDeleteLine') || notFalse(p, 'posDecreaseQty'),
    changePrice: granted(p, 'posChangePrice'),
    newItemPrice: notFalse(p, 'posNewItemPrice'),
    universal: notFalse(p, 'posUniversal'),
    changeTier: granted(p, 'posChangeTier'),
    tierCodes: Array.isArray(perm(p, 'posTierCodes')) ? (perm(p, 'posTierCodes') as unknown[]).map(String) : null,
    discount: granted(p, 'posDiscount'),
    giveDebt: granted(p, 'posGiveDebt'),
    refund: isTrue(p, 'posRefund'),
    /** One's own approver in terminal flows. */
    selfApprover: owner(c) || drawer,
    drawerTabs: owner(c) || isTrue(p, 'posCashDrawer'),
    editItems: isTrue(p, 'editItems'),
    transfers: owner(c) || isTrue(p, 'manageTransfers'),
    purchases: owner(c) || isTrue(p, 'managePurchases'),
    viewReports: owner(c) || isTrue(p, 'viewReports'),
    minimize: isTrue(p, 'posMinimize'),
  };
}
export type SaleRights = ReturnType<typeof saleRights>;

/** The rights whose refusal is a toast, with its text key. */
export const denyTexts = {
  posChangePrice: 'denyPrice',
  posChangeTier: 'denyTier',
  posDiscount: 'denyDiscount',
} as const;
export type DeniableRight = keyof typeof denyTexts;

/** True after showing the refusal when the right is missing. */
export function deny(c: RightsHolder, right: DeniableRight, show: (textKey: string) => void): boolean {
  if (granted(c.permissions, right)) return false;
  show(denyTexts[right]);
  return true;
}

/** Whether an approver (a key or a person) holds the right an approval asks for. */
export function approverHolds(p: Permissions, right: string): boolean {
  if (right === 'posDecreaseQty') return granted(p, 'posDecreaseQty') || granted(p, 'posDeleteLine');
  return granted(p, right);
}
