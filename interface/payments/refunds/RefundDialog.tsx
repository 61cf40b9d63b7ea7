// The refund dialog: the cashier picks quantities line by line and one method, and the sale screen
// gets what to refund. A card paid on a terminal is paid back through the terminal's refund flow
// first. The arithmetic lives in refundMath; this file only shows it.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import { formatMoney, formatQty } from '../../foundation/values/formatting';
import { round2, round3 } from '../../foundation/values/rounding';
import type { ApprovalGuard } from '../../approval/approvalGuard';
import type { PaymentMethod, SaleReceipt, TerminalResult } from '../../domain/saleRecords';
import type { Refund, RefundLine, RefundRequest } from '../../domain/refundRecords';
import type { TerminalConfig } from '../terminals/types';
import {
  clampQty,
  defaultRefundMethod,
  lineRefundValue,
  netUnitPrices,
  qtyStep,
  refundableByMethod,
  refundAmount,
  refundedQtyByLine,
  refundMethods,
  refundTotal,
} from './refundMath';
import type { RefundTerminalGateway } from './refundTerminals';
import '../payments.css';
import './refunds.css';

export interface RefundDialogProps {
  receipt: SaleReceipt;
  /** Every refund known for the receipt: this register's, the server's and the journal's. */
  refunds: readonly Refund[];
  approverName?: string;
  zozizName: string;
  guard: ApprovalGuard;
  /** Stores the refund; false when it could not be stored (the dialog stays). */
  confirm: (request: RefundRequest) => boolean | Promise<boolean>;
  close: () => void;
  terminals?: RefundTerminalGateway;
}

interface PendingTerminal {
  lines: RefundLine[];
  amount: number;
  roundOff: number;
  payment: TerminalResult;
  terminal: TerminalConfig | undefined;
}

export function RefundDialog(props: RefundDialogProps) {
  const { receipt, refunds, terminals } = props;
  const t = useTranslator();
  const done = useMemo(() => refundedQtyByLine(receipt, refunds), [receipt, refunds]);
  const remaining = useMemo(() => receipt.lines.map((l, i) => Math.max(0, round3(l.qty - (done.get(i) ?? 0)))), [receipt, done]);
  const prices = useMemo(() => netUnitPrices(receipt), [receipt]);
  const offered = useMemo(() => refundMethods(receipt, refunds), [receipt, refunds]);
  const [chosen, setChosen] = useState<number[]>(() => receipt.lines.map(() => 0));
  const [method, setMethod] = useState<PaymentMethod>(() => defaultRefundMethod(offered));
  const [pending, setPending] = useState<PendingTerminal | null>(null);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);
  const live = useRef(true);
  // The saved terminals as they were when the dialog opened; a confirm waits for them.
  const [saved] = useState(() => (terminals ? terminals.loadTerminals().catch((): TerminalConfig[] => []) : Promise.resolve([])));

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const setQty = (i: number, value: number) => setChosen((c) => c.map((q, j) => (j === i ? clampQty(value, remaining[i]) : q)));
  const sum = refundTotal(
    receipt,
    (i) => chosen[i] ?? 0,
    (i) => done.get(i) ?? 0,
  );
  const limit = refundableByMethod(receipt, refunds, method);
  const { amount, roundOff, over } = refundAmount(sum, method, limit);
  const allChosen = remaining.every((r, i) => chosen[i] === r);

  const requestLines = (): RefundLine[] =>
    receipt.lines.flatMap((l, i) =>
      chosen[i] > 0 ? [{ position: i, key: l.key, itemId: l.itemId, name: l.name, unit: l.unit, price: round2(prices[i]), qty: chosen[i] }] : [],
    );

  const send = async (request: RefundRequest): Promise<boolean> => {
    if (busyRef.current) return false;
    busyRef.current = true;
    setBusy(true);
    try {
      return await props.confirm(request);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const onConfirm = () => {
    if (amount <= 0 || over !== null) return;
    const lines = requestLines();
    const base: RefundRequest = { lines, method, total: amount };
    if (roundOff > 0) base.roundOff = roundOff;
    const cardPayment = method === 'card' ? receipt.payments.find((p) => p.method === 'card') : undefined;
    const payment = cardPayment?.terminal;
    if (payment && terminals) {
      busyRef.current = true;
      setBusy(true);
      void saved.then((list) => {
        busyRef.current = false;
        if (!live.current) return;
        setBusy(false);
        setPending({ lines, amount, roundOff, payment, terminal: terminals.resolveRefundTerminal(payment, list) });
      });
      return;
    }
    void send(base);
  };

  const title = t('refundTitle', { no: receipt.receiptNo });

  if (pending && terminals) {
    const Flow = terminals.RefundFlow;
    const finish = (terminal: TerminalResult) => {
      const request: RefundRequest = { lines: pending.lines, method: 'card', total: pending.amount, terminal };
      if (pending.roundOff > 0) request.roundOff = pending.roundOff;
      return send(request);
    };
    return (
      <Modal title={title} onClose={() => {}} width={560} className="pay-terminal-window">
        <Flow
          terminal={pending.terminal}
          payment={pending.payment}
          amount={pending.amount}
          zozizName={props.zozizName}
          receiptNo={receipt.receiptNo}
          receiptUuid={receipt.uuid}
          guard={props.guard}
          done={finish}
          back={() => setPending(null)}
        />
      </Modal>
    );
  }

  const footer = (
    <div class="refund-footer">
      <div class="refund-sum">
        <span>{t('refundSum')}</span> <b>{formatMoney(amount)}</b>
        {over !== null && <div class="refund-over">{t('refundOver', { sum: formatMoney(over) })}</div>}
        {over === null && roundOff > 0 && <div class="refund-note">{t('refundCardRound', { off: formatMoney(roundOff) })}</div>}
      </div>
      <button type="button" class="btn ghost" onClick={props.close}>
        {t('cancel')}
      </button>
      <button type="button" class="btn primary" disabled={busy || amount <= 0 || over !== null} onClick={onConfirm}>
        {t('refundDo')}
      </button>
    </div>
  );

  return (
    <Modal title={title} onClose={props.close} width={720} footer={footer} className="refund-dialog">
      {props.approverName && <div class="refund-approved">{t('refundApproved', { name: props.approverName })}</div>}
      <div class="refund-top">
        <button
          type="button"
          class="btn sm"
          onClick={() => setChosen(allChosen ? receipt.lines.map(() => 0) : [...remaining])}
          disabled={remaining.every((r) => r <= 0)}
        >
          {t('refundWhole')}
        </button>
      </div>
      <div class="refund-lines">
        {receipt.lines.map((l, i) => {
          const left = remaining[i];
          const back = done.get(i) ?? 0;
          return (
            <div class="refund-line" key={l.key + i}>
              <span class="refund-pos">{i + 1}</span>
              <div class="refund-name">
                <div>{l.name}</div>
                <small>
                  {formatQty(l.qty)} {l.unit} × {formatMoney(l.price)}
                  {(l.discount ?? 0) > 0 && ` · ${t('rDiscount')} −${formatMoney(l.discount!)}`}
                  {back > 0 && ` · ${t('refundAlready', { n: formatQty(back) })}`}
                </small>
              </div>
              {left > 0 ? (
                <div class="refund-qty">
                  <button type="button" class="btn sm" aria-label={t('qtyMinus', { name: l.name })} onClick={() => setQty(i, chosen[i] - qtyStep(left))}>
                    −
                  </button>
                  <button type="button" class="btn sm ghost refund-qty-value" onClick={() => setQty(i, chosen[i] > 0 ? 0 : left)}>
                    {formatQty(chosen[i])}
                  </button>
                  <button type="button" class="btn sm" aria-label={t('qtyPlus', { name: l.name })} onClick={() => setQty(i, chosen[i] + qtyStep(left))}>
                    +
                  </button>
                </div>
              ) : (
                <span class="refund-done">{t('refundDone')}</span>
              )}
              <span class="refund-line-sum">{formatMoney(lineRefundValue(prices[i], chosen[i], back))}</span>
            </div>
          );
        })}
      </div>
      {offered.length > 0 && (
        <div class="refund-methods" role="group" aria-label={t('refundMethod')}>
          <span>{t('refundMethod')}</span>
          {offered.map((m) => (
            <button type="button" key={m} class={m === method ? 'btn sm on' : 'btn sm'} aria-pressed={m === method} onClick={() => setMethod(m)}>
              {t(m)}
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}
