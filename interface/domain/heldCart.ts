// A postponed cart as the store keeps it; the open cart is kept in the same shape under its own
// key, so that a program end loses nothing.
import type { DiscountSpec, OpenCartSession, SaleIdentity, SaleLine } from './saleRecords';

export interface HeldCart {
  id: string;
  createdAt: string;
  cashierName: string;
  priceTierCode: string;
  lines: SaleLine[];
  receiptDisc?: DiscountSpec;
  session?: OpenCartSession;
  sale?: SaleIdentity;
}

/** The key-value entry of the open cart, also the id it is kept with. */
export const OPEN_CART_KEY = 'openCart';
