// The key-value entry of the open cart, and the records the register keeps until the server has
// them: refunds, cash moves and the cart sessions that ended without a sale.
import type { CashMove } from './cashMove';
import type { HeldCart } from './heldCart';
import type { Refund } from './refundRecords';
import type { CartSession } from './saleRecords';

declare module '../foundation/store/types' {
  interface KvSchema {
    /** The open cart while it is not empty, so a crash loses nothing. */
    openCart: HeldCart;
  }
  interface RecordSchema {
    refunds: Refund;
    cashMoves: CashMove;
    cartSessions: CartSession;
  }
}
