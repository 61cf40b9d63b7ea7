// What every branch of the sale screen's dialog router reads: the open dialog, the session, the
// cart and its totals, the cashier's rights, the gateways and the screen's own actions.
import type { CatalogIndex } from '../../foundation/catalog';
import type { ToastKind } from '../../foundation/ui/toastQueue';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { HeldCart } from '../../domain/heldCart';
import type { SaleRights } from '../../domain/rights';
import type { ApprovalGuard } from '../../approval/approvalGuard';
import type { JournalTerminalGateway } from '../../payments/terminalGateway';
import type { SaleCart, CartState } from '../cart/saleCart';
import type { CheckoutView } from '../checkout/useCheckout';
import type { HeldCarts } from '../held/heldCarts';
import type { PosSession, SaleScreenProps } from '../posSession';
import type { SaleTotals } from '../totals/saleTotals';
import type { SaleDialog } from './useSaleEngine';

export interface RouterContext {
  dialog: SaleDialog;
  session: PosSession;
  callbacks: Pick<
    SaleScreenProps,
    'verifyAdmin' | 'redeemCode' | 'onSaveSettings' | 'onSync' | 'onDemo' | 'onRefreshCatalog' | 'onUnlink' | 'loadCatalog' | 'itemEditor' | 'barcodeSuggest'
  >;
  cart: SaleCart;
  state: CartState;
  totals: SaleTotals;
  rights: SaleRights;
  itemById(id: string): CatalogItem | undefined;
  /** The catalogue index the screen scans and searches in. */
  index(): CatalogIndex;
  /** The shop's label-scale prefixes. */
  prefixes(): ReadonlySet<string>;
  toast(text: string, kind: ToastKind): void;
  guard: ApprovalGuard;
  terminals: JournalTerminalGateway;
  pay: CheckoutView;
  held: { list: readonly HeldCart[]; carts: HeldCarts };
  open(dialog: SaleDialog | null): void;
  close(): void;
  saveFailed(e: unknown): void;
}
