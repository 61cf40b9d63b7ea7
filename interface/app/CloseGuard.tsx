// The close request of window "main" (desktop shell only): with held carts the cashier is warned
// first; a payment in progress, or an open cart that cannot be held, keeps the window open and
// says why; otherwise the open cart is held as the window goes.
import { useEffect, useState } from 'preact/hooks';
import { useTranslator } from '../foundation/i18n';
import { onCloseRequested } from '../foundation/platform/window';
import { countHeldCarts, exitApp, isExiting } from '../foundation/ui/appExit';
import { IconWarning } from '../foundation/ui/icons';
import { Modal } from '../foundation/ui/Modal';
import { useToast } from '../foundation/ui/Toasts';
import { useLatest } from '../foundation/ui/useLatest';
import { decideClose, holdOpenCart, type CloseRefusal } from '../sale/checkout/closeGuard';
import type { SaleService } from '../sale/saleService';

/** Subscribes to the close request of window "main"; the handler answers whether to let it close. */
export type ListenCloseRequested = (handler: () => Promise<boolean>) => () => void;

/** The desktop shell's close request; the window closes unless the handler answers false. */
export const shellCloseRequests: ListenCloseRequested = (handler) => {
  const stop = onCloseRequested(async (event) => {
    if (!(await handler())) event.preventDefault();
  });
  stop.catch((e: unknown) => console.error('[zoziz] close guard not installed', e instanceof Error ? e.message : e));
  return () => void stop.then((s) => s()).catch(() => undefined);
};

export interface CloseGuardProps {
  listen?: ListenCloseRequested;
  sale: SaleService;
}

export function CloseGuard({ listen, sale }: CloseGuardProps) {
  const t = useTranslator();
  const toast = useToast();
  const [held, setHeld] = useState<number | null>(null);
  const say = useLatest((refusal: CloseRefusal) =>
    toast(refusal.reason === 'paying' ? t('closeWhilePaying') : t('closeHoldFailed', { msg: refusal.message }), 'error'),
  );

  useEffect(() => {
    if (!listen) return;
    return listen(async () => {
      const decision = await decideClose({ exiting: isExiting, paying: () => sale.paying(), hold: () => sale.hold(), countHeld: countHeldCarts });
      if (decision.kind === 'warn') setHeld(decision.held);
      if (decision.kind === 'refuse') say.current(decision);
      return decision.kind === 'close';
    });
  }, [listen, sale, say]);

  if (held === null) return null;
  const closeAnyway = async () => {
    const refusal = await holdOpenCart({ hold: () => sale.hold(), paying: () => sale.paying() });
    if (!refusal) return exitApp();
    setHeld(null);
    say.current(refusal);
  };
  return (
    <Modal
      title={t('heldWarnTitle')}
      width={520}
      onClose={() => setHeld(null)}
      footer={
        <>
          <button type="button" class="btn lg" onClick={() => setHeld(null)}>
            {t('stay')}
          </button>
          <button type="button" class="btn lg danger" onClick={() => void closeAnyway()}>
            {t('closeAnyway')}
          </button>
        </>
      }
    >
      <div class="held-warn">
        <IconWarning />
        <span>{t('heldWarnClose', { n: held })}</span>
      </div>
    </Modal>
  );
}
