// The dialogs the sale screen itself opens, beside those the cart, the scanner, the checkout and
// the held carts ask for. One kind, one branch of the dialog router.
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { RefundIdentity } from '../../payments/refunds/refundCompletion';
import type { Refund } from '../../domain/refundRecords';
import type { SaleReceipt } from '../../domain/saleRecords';
import type { RefundApprover } from '../../approval/approvalGuard';

export type ScreenDialog =
  | { kind: 'quick'; section?: string; edit?: boolean }
  /** `dock`: opened from the panel docked beside the cart, not from the quick-goods dialog. */
  | { kind: 'quickEdit'; item: CatalogItem; section?: string; edit?: boolean; dock?: boolean }
  | { kind: 'universal' }
  | { kind: 'bulk' }
  /** `approver`: the administrator the journal was opened by, who allows refunds in it. */
  | { kind: 'receipts'; unsentFirst?: boolean; approver?: RefundApprover }
  | { kind: 'refundAsk'; receipt: SaleReceipt; known: Refund[] | null }
  | { kind: 'refund'; receipt: SaleReceipt; refunds: Refund[]; identity: RefundIdentity; approver?: RefundApprover }
  | { kind: 'admin' }
  | { kind: 'settings' }
  | { kind: 'newName'; key: string; code: string; names: string[] }
  /** The receipt of a sale that no printer took, in demo mode. */
  | { kind: 'receiptView'; receipt: SaleReceipt };
