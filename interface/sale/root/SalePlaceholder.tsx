// Stands where the sale screen goes: who is logged in, the cart with its rows and total, the
// dialogs the cart asks for, held carts (F4) with the start-up recovery, and the way out.
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { Beeps } from '../../foundation/audio/beeps';
import { useTranslator } from '../../foundation/i18n';
import { useToast } from '../../foundation/ui/Toasts';
import { NumberDialog } from '../../foundation/input/NumberDialog';
import { Modal } from '../../foundation/ui/Modal';
import { formatMoney } from '../../foundation/values/formatting';
import { isMeasuredUnit, isWeightUnit } from '../../foundation/values/units';
import { AdminApprovalDialog } from '../approval/AdminApprovalDialog';
import { routeApproval } from '../approval/approvalRouter';
import { asAdminKeys } from '../approval/keyCard';
import { saleRights } from '../approval/rights';
import { CartLineRow } from '../cart/CartLineRow';
import { packBoxSteps, tierPricePresets } from '../cart/pricing';
import { DiscountDialog } from '../totals/DiscountDialog';
import { CardBar } from '../totals/CardBar';
import { appliedCard } from '../totals/cartTotals';
import { BarcodePickList } from '../scan/BarcodePickList';
import { addScanned } from '../scan/resolveScannedCode';
import { defaultTierCode, priceForTier } from '../../foundation/values/tiers';
import type { LoyaltyCard } from '../records';
import { maxDiscountPercent } from '../totals/discounts';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalog-item';
import { useSaleEngine } from '../screen/useSaleEngine';
import { isDesktop } from '../../foundation/platform/shell';
import { PaymentDialog } from '../../payments/PaymentDialog';
import type { Client } from '../../payments/paymentRules';
import { makeApprovalGuard } from '../approval/approvalGuard';
import { OnceGuard } from '../checkout/guardOnce';
import { useCheckout, type CheckoutView } from '../checkout/useCheckout';
import { isTerminalBusy } from '../../payments/journal/terminalBusy';
import { HeldCartsDialog } from '../held/HeldCartsDialog';
import { TerminalRecoveryDialog } from '../held/TerminalRecoveryDialog';
import { useHeldCarts } from '../held/useHeldCarts';
import { journalRecovery, saleTerminals } from './saleTerminals';
import { payQrUrl } from '../checkout/saleInputs';
import type { SaleScreenProps } from './posSession';
import '../cart/cart.css';

export function SalePlaceholder({ session, hooks, onLogout, onSync, onReceipt, verifyAdmin }: SaleScreenProps) {
  const t = useTranslator();
  const toast = useToast();
  const { cart, state, totals, dialog, setDialog } = useSaleEngine(session, onSync);
  const rights = saleRights(session.cashier);
  const canDelete = rights.deleteLine;
  const close = () => setDialog(null);
  const terminals = useMemo(() => saleTerminals(), []);
  const recoveryGateway = useMemo(() => journalRecovery(terminals), [terminals]);
  const guard = makeApprovalGuard(session.cashier, asAdminKeys(session.keys), verifyAdmin);

  // Read by the hooks at any time, so they always see this render's dialog and checkout.
  const now = useRef<{ dialogKind: string | null; pay: CheckoutView | null; toast: typeof toast; t: typeof t }>({ dialogKind: null, pay: null, toast, t });
  const paying = () => now.current.dialogKind === 'pay' || (now.current.pay?.checkout.guard.busy ?? false) || isTerminalBusy();
  const held = useHeldCarts({
    cart,
    session,
    itemById: (id) => (session.items as CatalogItem[]).find((i) => i._id === id),
    onSync,
    openDialog: setDialog,
    closeDialog: close,
    paying,
    terminals: recoveryGateway,
  });
  // The start-up notice stands over the screen like any dialog: F4 and F12 wait for it.
  const dialogKind = held.recovery.length > 0 ? 'termRecovery' : (dialog?.kind ?? null);
  // The held carts' start-up recovery parks the open cart; a second one would hold it twice.
  const pay = useCheckout({ cart, totals, session, dialogKind, openDialog: setDialog, onReceipt, requestSync: onSync, onLogout, startup: held.started });
  now.current = { dialogKind, pay, toast, t };

  const saveFailed = (e: unknown) => {
    Beeps.notFound();
    toast(t('saveFailed', { msg: e instanceof Error ? e.message : String(e) }), 'error');
  };
  const holdGuard = useMemo(() => new OnceGuard({ beeps: Beeps, toast: (text, kind) => now.current.toast(text, kind), t: (key, params) => now.current.t(key, params) }), []);
  const holdOrList = () => {
    // Only a hold still being written refuses a second press; a finished one leaves an empty cart.
    holdGuard.reset();
    void holdGuard.run(() => held.heldCarts.holdCart());
  };

  useEffect(() => {
    hooks.current = { paying, hold: () => held.heldCarts.hold() };
    return () => {
      hooks.current = null;
    };
  }, [hooks, held.heldCarts]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'F4' || now.current.dialogKind !== null) return;
      e.preventDefault();
      holdOrList();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [held.heldCarts]);

  let dialogView = null;
  if (held.recovery.length > 0) {
    dialogView = <TerminalRecoveryDialog queue={held.recovery} gateway={recoveryGateway} guard={guard} onDone={held.recoveryDone} />;
  } else if (dialog?.kind === 'held') {
    dialogView = (
      <HeldCartsDialog
        held={held.held}
        canRestore={state.lines.length === 0}
        onRestore={(h) => void held.heldCarts.restoreHeldCart(h).catch(saveFailed)}
        onDelete={(h) => void held.heldCarts.deleteHeldCart(h).catch(saveFailed)}
        onClose={close}
      />
    );
  } else if (dialog?.kind === 'pay') {
    const printer = session.settings.printer;
    dialogView = (
      <PaymentDialog
        total={totals.toPay}
        clients={session.clients as Client[]}
        canDebt={rights.giveDebt}
        zozizName={String(session.boot.device?.name ?? '')}
        guard={guard}
        terminals={terminals}
        receiptUuid={state.identity?.uuid ?? cart.ensureSaleIdentity().uuid}
        onConfirm={(result) => pay.checkout.confirm(result)}
        onClose={close}
        canSkipPrint={isDesktop() && session.settings.autoPrint && printer.kind !== 'none'}
        payQr={payQrUrl(session.boot)}
      />
    );
  } else if (dialog?.kind === 'adminConfirm') {
    const route = routeApproval(
      dialog.action,
      {
        line: (key) => cart.line(key),
        lineCount: () => cart.state.lines.length,
        beforeBonus: () => totals.beforeBonus,
        decreaseLine: (key, qty, a) => cart.decreaseLine(key, qty, a),
        removeLine: (key, a) => cart.removeLine(key, a),
        cancelReceipt: (a) => cart.cancelReceipt(a),
        deleteHeldCart: (h, a) => held.heldCarts.deleteApproved(h, a).catch(saveFailed),
      },
      t,
    );
    if (route) {
      dialogView = (
        <AdminApprovalDialog
          key={JSON.stringify(dialog.action)}
          what={route.what}
          keys={asAdminKeys(session.keys)}
          perm={route.perm}
          purpose={route.purpose}
          verifyAdmin={verifyAdmin}
          onApproved={(a) => {
            close();
            void route.run(a);
          }}
          onClose={close}
        />
      );
    }
  } else if (dialog?.kind === 'weigh') {
    const item = dialog.queue[0];
    dialogView = (
      <NumberDialog
        key={item._id + dialog.queue.length}
        title={t(isWeightUnit(item.unit) ? 'weighTitle' : 'qtyTitle', { name: item.name })}
        initial={0}
        allowDecimal
        suffix={item.unit || 'кг'}
        validate={(n) => {
          if (!(n > 0)) return t('weighZero');
          return n > 100_000 ? t('qtyTooBig') : null;
        }}
        onSubmit={(n) => cart.weighed(dialog.queue, n)}
        onClose={() => cart.weighed(dialog.queue, null)}
      />
    );
  } else if (dialog?.kind === 'qty') {
    const line = cart.line(dialog.key);
    if (line) {
      const steps = packBoxSteps(line.itemId ? (session.items as CatalogItem[]).find((i) => i._id === line.itemId) : undefined, line.unit, t);
      dialogView = (
        <NumberDialog
          left={steps.left}
          right={steps.right}
          title={t('qtyTitle', { name: line.name })}
          initial={line.qty}
          allowDecimal={isMeasuredUnit(line.unit) || !line.itemId}
          suffix={line.unit}
          validate={(n) => (n > 0 ? (n > 100_000 ? t('qtyTooBig') : null) : t('qtyZero'))}
          onSubmit={(n) => cart.confirmQty(line.key, n)}
          onClose={close}
        />
      );
    }
  }

  else if (dialog?.kind === 'cancelConfirm') {
    dialogView = (
      <Modal title={t('cancelReceipt')} onClose={close} width={420}>
        <p>{t('cancelReceiptWhat', { n: state.lines.length, sum: formatMoney(totals.beforeBonus) })}</p>
        <button type="button" class="btn" onClick={close}>
          {t('back')}
        </button>
        <button type="button" class="btn btn-danger" data-action="cancel-yes" onClick={() => cart.cancelReceipt()}>
          {t('cancelReceipt')}
        </button>
      </Modal>
    );
  } else if (dialog?.kind === 'pickBarcode') {
    const tiers = session.tiers as PriceTier[];
    dialogView = (
      <BarcodePickList
        items={dialog.items}
        priceOf={(item) => priceForTier(item, state.tierCode, defaultTierCode(tiers))}
        onPick={(item) => {
          close();
          addScanned(cart, item);
        }}
        onClose={close}
      />
    );
  } else if (dialog?.kind === 'discount') {
    const items = session.items as CatalogItem[];
    dialogView = (
      <DiscountDialog
        lines={state.lines}
        lineKey={dialog.key}
        initialTarget={dialog.target}
        receiptDisc={state.receiptDisc}
        maxPct={(l) => maxDiscountPercent(l, (id) => items.find((i) => i._id === id), session.boot.settings?.maxDiscountDefault)}
        onApply={(target, key, request) => {
          if (target === 'line' && key) cart.setLineDiscount(key, request);
          else cart.setReceiptDiscount(request);
          close();
        }}
        onClose={close}
      />
    );
  } else if (dialog?.kind === 'price') {
    const line = cart.line(dialog.key);
    const items = session.items as CatalogItem[];
    const byId = (id: string) => items.find((i) => i._id === id);
    if (line) {
      dialogView = (
        <NumberDialog
          title={t('priceTitle', { name: line.name })}
          initial={line.price}
          allowDecimal
          suffix="₸"
          format={formatMoney}
          presets={tierPricePresets(line, byId, session.tiers as PriceTier[], state.tierCode, session.cashier, line.price).map((p) => ({
            label: p.label,
            value: p.value,
            color: p.colour ?? undefined,
          }))}
          validate={(n) => {
            const refusal = cart.checkPrice(line.key, n);
            return refusal ? t(refusal.key, refusal.min === undefined ? undefined : { min: formatMoney(refusal.min) }) : null;
          }}
          onSubmit={(n) => cart.confirmPrice(line.key, n)}
          onClose={close}
        />
      );
    }
  }

  return (
    <div class="sale-placeholder">
      <div class="sale-placeholder__shop">{session.boot.shop?.name}</div>
      <div class="sale-placeholder__cashier" data-cashier={session.cashier.id}>
        {t('cashierLabel', { name: String(session.cashier.name) })}
      </div>
      <div class="cart-list" data-lines={state.lines.length}>
        {state.lines.map((line, i) => (
          <CartLineRow
            key={line.key}
            line={line}
            no={i + 1}
            isLast={line.key === state.currentKey}
            canDelete={canDelete}
            disc={totals.allocation.byKey.get(line.key) ?? 0}
            onAction={(action, l) => cart.lineAction(action, l)}
          />
        ))}
      </div>
      {state.lines.length > 0 && (
        <button type="button" class="btn" data-action="cancel-receipt" onClick={() => cart.cancelButton()}>
          {t('cancelReceipt')}
        </button>
      )}
      <CardBar
        card={appliedCard(state, session.cards as LoyaltyCard[])}
        seller={state.seller}
        cardDiscount={totals.cardDiscount}
        beforeBonus={totals.beforeBonus}
        cartEmpty={state.lines.length === 0}
        useBonus={state.useBonus}
        onUseBonus={(on) => cart.setUseBonus(on)}
        onRemoveCard={() => cart.removeCard()}
        onRemoveSeller={() => cart.removeSeller()}
      />
      <div class="cart-total" data-total={totals.toPay}>
        {formatMoney(totals.toPay)}
      </div>
      {state.lastSale && state.lines.length === 0 && (
        <div class="last-sale" data-last-sale={state.lastSale.no}>
          <span>{t('lastSale', { no: state.lastSale.no, sum: formatMoney(state.lastSale.total) })}</span>
          {state.lastSale.change > 0 && (
            <span class="last-sale__change">
              {t('change')}: {formatMoney(state.lastSale.change)}
            </span>
          )}
        </div>
      )}
      <button type="button" class="btn pay" data-action="pay" onClick={() => void pay.startPayment()}>
        {t('payBtn')} (F12)
      </button>
      <button type="button" class="btn" data-action="hold" data-held={held.held.length} onClick={holdOrList}>
        {t(state.lines.length > 0 ? 'hold' : 'held')} (F4){held.held.length > 0 && ` · ${held.held.length}`}
      </button>
      <button type="button" class="btn" data-action="logout" onClick={() => void pay.shift.logoutWithReport()}>
        {t('exit')}
      </button>
      {dialogView}
    </div>
  );
}
