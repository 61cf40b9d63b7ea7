// The one handler every server failure passes through before its caller's own handling: any
// answer from the server means online, and a revoked device returns the register to set-up,
// but never in the middle of a payment (the next such answer tries again).
import { isApiError, isRevokedDevice } from '../api/apiError';

export interface PayingHooks {
  /** A payment dialog or terminal dialog is open, or a sale is being saved. */
  paying(): boolean;
  /** Holds the open cart as a held cart when it is not empty. */
  hold(): Promise<void>;
}

/** Holds the cart before a forced transition; false, holding nothing, while a payment runs. */
export async function parkOpenCart(hooks: PayingHooks | null, logFailure: (e: unknown) => void = () => undefined): Promise<boolean> {
  if (!hooks) return true;
  if (hooks.paying()) return false;
  try {
    await hooks.hold();
  } catch (e) {
    logFailure(e);
  }
  return true;
}

export interface ApiErrorHandlerDeps {
  setOnline(online: boolean): void;
  parkOpenCart(): Promise<boolean>;
  /** The link was revoked and the cart is parked: device set-up with the `revoked` toast. */
  revoked(): void;
}

export function createApiErrorHandler(d: ApiErrorHandlerDeps): (e: unknown) => void {
  return (e) => {
    if (!isApiError(e)) return;
    d.setOnline(!e.offline);
    if (!isRevokedDevice(e)) return;
    void d.parkOpenCart().then((parked) => {
      if (parked) d.revoked();
    });
  };
}
