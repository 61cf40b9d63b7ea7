// The terminal payment and refund dialogs: views over one PayFlow each. They are left only by
// their own ways back.
import type { ComponentChild } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { formatMoney } from '../../foundation/values';
import { adminCheckText } from '../../approval/adminCheckText';
import { AdminPinGate } from '../../approval/AdminPinGate';
import { cashierTokenFor } from '../../server/login/cashierTokens';
import type { TerminalPayFlowProps, TerminalRefundFlowProps } from '../terminalFlows';
import type { TerminalDriver } from '../terminals/driver';
import { terminalErrorText } from '../terminals/errorText';
import type { TerminalConfig } from '../terminals/types';
import type { TerminalResult } from '../../domain/saleRecords';
import type { ApprovalGuard } from '../../approval/approvalGuard';
import { PayFlow } from './payFlow';
import type { ManualRefundReason, PayFlowDeps, PayFlowState } from './payFlow';
import { opTexts, TerminalBlockedDialog, TerminalDeclineDialog, timeOfDay } from './TerminalDialogs';
import { trackTerminalDialog } from './terminalBusy';
import './terminalFlow.css';
import type { CashierRecord } from '../../server/api/records';

export interface TerminalPayFlowDeps extends PayFlowDeps {
  driver: PayFlowDeps['driver'] & Pick<TerminalDriver, 'loadTerminals'>;
}

function Spinner({ text }: { text: string }) {
  return (
    <div class="term-wait">
      <span class="spinner" aria-hidden="true" />
      <p>{text}</p>
    </div>
  );
}

/** The texts that differ between a payment and a refund. */
const TEXTS = {
  sale: {
    wait: 'termWaitPay',
    saving: 'termSaving',
    unknown: 'termUnknown',
    notMoved: 'termNotCharged',
    notDone: 'termNotPaid',
    paidHint: 'termDeclinePaidHint',
  },
  refund: { wait: 'trWait', saving: 'trSaving', unknown: 'trUnknown', notMoved: 'trNotReturned', notDone: 'trNotDone', paidHint: 'trDeclinePaidHint' },
} as const;

type Buttons = [string, () => void, boolean?][];

interface FlowViewProps {
  deps: TerminalPayFlowDeps;
  flow: PayFlow;
  guard: ApprovalGuard;
  zozizName: string;
  /** The amount and the terminal above every state. */
  head: ComponentChild;
  back: () => void;
  /** Starts the flow (or sets its first state) once the view is shown. */
  begin: (flow: PayFlow) => void;
}

function FlowView({ deps, flow, guard, zozizName, head, back, begin }: FlowViewProps) {
  const t = useTranslator();
  const [state, setState] = useState<PayFlowState>(flow.state);
  // The caller's callbacks as they are now; the flow itself starts once per view.
  const callbacks = useRef({ begin, back });
  callbacks.current = { begin, back };
  useEffect(() => {
    const release = trackTerminalDialog();
    const off = flow.subscribe(setState);
    // A press before this effect ran (the stop, the moment the wait showed) has moved the flow on.
    setState(flow.state);
    callbacks.current.begin(flow);
    return () => {
      off();
      flow.close();
      release();
    };
  }, [flow]);
  useEffect(() => {
    if (state.s === 'back') callbacks.current.back();
  }, [state.s]);

  const refund = flow.p.refund;
  const k = TEXTS[refund ? 'refund' : 'sale'];
  const terminal = flow.p.terminal;
  const sum = formatMoney(flow.p.amount);
  const at = flow.entryAt ?? new Date(deps.clock.now()).toISOString();
  const actions = (...buttons: Buttons) => (
    <div class="term-actions">
      {buttons.map(([key, run, disabled]) => (
        <button type="button" class="btn" key={key} disabled={disabled} onClick={run}>
          {t(key)}
        </button>
      ))}
    </div>
  );
  const manualDone: Buttons[number] = ['trManualDone', () => void flow.manualDone()];

  let body;
  switch (state.s) {
    case 'wait':
      body = (
        <>
          <Spinner text={t(k.wait)} />
          {actions(['termStopWait', () => flow.stopWait()])}
        </>
      );
      break;
    case 'saving':
    case 'ended':
      body = <Spinner text={t(k.saving)} />;
      break;
    case 'saveFail':
      body = (
        <>
          <p class="term-error" role="alert">
            {refund ? t(flow.savedResult?.manual ? 'trSaveFailManual' : 'trSaveFail', { sum }) : t('termSaveFail', { sum })}
          </p>
          {actions(['saveRetry', () => void flow.saveRetry()])}
        </>
      );
      break;
    case 'adopt':
      body = (
        <>
          <p>{t(state.entry.done ? 'termAdoptDone' : 'termAdoptOpen', opTexts(state.entry, state.entry.at))}</p>
          <p class="muted">{t('termAdoptHint')}</p>
          {actions(['back', back], ['termAdoptNo', () => void flow.adoptNo()], ['termAdoptYes', () => void flow.adoptYes()])}
        </>
      );
      break;
    case 'blocked':
      body = (
        <TerminalBlockedDialog
          entry={state.entry}
          guard={guard}
          zozizName={zozizName}
          journal={deps.journal}
          driver={deps.driver}
          now={() => deps.clock.now()}
          resolved={() => void flow.blockedResolved()}
          back={back}
        />
      );
      break;
    case 'fail':
      body = (
        <>
          <p class="term-error" role="alert">
            {terminalErrorText(state.error, t)}
          </p>
          <p>{t(k.notMoved)}</p>
          {refund ? actions(['back', back], manualDone, ['retry', () => void flow.retry()]) : actions(['back', back], ['retry', () => void flow.retry()])}
        </>
      );
      break;
    case 'storeFail':
      body = (
        <>
          <p class="term-error" role="alert">
            {t('termJournalFail')}
          </p>
          <p>{t(k.notMoved)}</p>
          {actions(['back', back], ['retry', () => void flow.retry()])}
        </>
      );
      break;
    case 'manual':
      body = (
        <>
          <p class="term-error">{t(state.reason, { name: refund?.payment.terminalName ?? terminal.name })}</p>
          <p class="muted">{t('trManualHow', { sum })}</p>
          {actions(['back', back], manualDone)}
        </>
      );
      break;
    case 'unknown': {
      const busy = !!state.checking;
      const buttons: Buttons = [[k.notDone, () => void flow.notPaid(), busy]];
      if (state.processId) buttons.push([busy ? 'termChecking' : 'termRecheck', () => void flow.recheck(), busy]);
      buttons.push(refund ? ['trDone', () => void flow.manualDone(), busy] : ['termAdminConfirm', () => flow.adminConfirm(), busy]);
      const hint = refund ? 'trCheckScreen' : state.processId ? 'termRecheckHint' : 'termCheckScreen';
      body = (
        <>
          <p class="term-error">{t(k.unknown)}</p>
          {state.resumed && <p>{t('termResumed', { time: timeOfDay(state.resumed) })}</p>}
          <p class="muted">{t(hint)}</p>
          {state.busy && <p class="muted">{t('termIdleBusy')}</p>}
          {actions(...buttons)}
        </>
      );
      break;
    }
    case 'decline':
      body = (
        <TerminalDeclineDialog
          entry={{
            id: flow.entryId ?? '',
            kind: refund ? 'refund' : 'sale',
            amount: flow.p.amount,
            terminalId: terminal.id,
            terminalName: terminal.name,
            provider: terminal.provider,
            at,
          }}
          at={at}
          guard={guard}
          now={() => deps.clock.now()}
          paidHint={t(k.paidHint)}
          paid={refund ? () => void flow.manualDone() : () => flow.adminConfirm()}
          declined={(record) => void flow.declined(record)}
          back={() => flow.backToUnknown()}
        />
      );
      break;
    case 'admin': {
      const confirm = (c: CashierRecord) => void flow.confirmed({ id: c.id, name: String(c.name ?? ''), token: cashierTokenFor(c.id) });
      body = (
        <>
          <AdminPinGate
            hint={t('termAdminConfirmHint')}
            self={guard.self}
            onSelf={confirm}
            submit={async (pin) => {
              const who = await guard.verifyAdmin(pin, 'drawer');
              if (who.kind !== 'approved') return adminCheckText(t, who);
              confirm(who.cashier);
              return '';
            }}
          />
          {actions(['back', () => flow.backToUnknown()])}
        </>
      );
      break;
    }
    default:
      body = null;
  }
  return (
    <div class={refund ? 'term-flow term-refund-flow' : 'term-flow'} data-state={state.s}>
      {head}
      {body}
    </div>
  );
}

/** The payment dialog's component over the given journal, driver and clock. */
export function makeTerminalPayFlow(deps: TerminalPayFlowDeps) {
  return function TerminalPayFlow(props: TerminalPayFlowProps) {
    // One flow for the dialog's life: its attempts, not new props, decide what it does.
    const [flow] = useState(
      () =>
        new PayFlow(deps, {
          terminal: props.terminal as TerminalConfig,
          amount: props.amount,
          receiptUuid: props.receiptUuid,
          receiptMadeAt: props.receiptMadeAt,
          registerName: props.zozizName,
          complete: props.complete,
        }),
    );
    const head = (
      <div class="term-head">
        <strong>{formatMoney(props.amount)}</strong> <span class="muted">{props.terminal.name}</span>
      </div>
    );
    return <FlowView deps={deps} flow={flow} guard={props.guard} zozizName={props.zozizName} head={head} back={props.back} begin={(f) => void f.begin()} />;
  };
}

/**
 * Why a card payment cannot be returned through the terminal, or nothing when it can: no saved
 * terminal matches it, or the terminal cannot return it (a Halyk QR payment, no operation number).
 */
export function manualRefundReason(
  terminal: TerminalConfig | undefined,
  payment: TerminalResult,
  canRefund: (r: TerminalResult) => boolean,
): ManualRefundReason | undefined {
  if (!terminal) return 'trNoTerminal';
  if (canRefund(payment)) return undefined;
  return payment.method === 'qr' ? 'trQrManual' : 'trNoTx';
}

/** What the refund header says of the payment: its terminal, QR or the card, and its RRN. */
export function refundPaymentLine(payment: TerminalResult, t: (key: string) => string): string {
  const how = payment.method === 'qr' ? 'QR' : (payment.cardMask ?? t('card'));
  return `${payment.terminalName} · ${how}${payment.txId ? ` · RRN ${payment.txId}` : ''}`;
}

export interface TerminalRefundFlowDeps extends TerminalPayFlowDeps {
  driver: TerminalPayFlowDeps['driver'] & Pick<TerminalDriver, 'canRefundByTerminal'>;
}

/** The refund dialog's component: the twin of the payment's, with kind "refund" and no adoption. */
export function makeTerminalRefundFlow(deps: TerminalRefundFlowDeps) {
  return function TerminalRefundFlow(props: TerminalRefundFlowProps) {
    const t = useTranslator();
    const [{ flow, reason }] = useState(() => {
      const pay = props.payment;
      const why = manualRefundReason(props.terminal ?? undefined, pay, (r) => deps.driver.canRefundByTerminal(r));
      // Without a saved terminal the flow never calls one; it only records the manual return.
      const terminal: TerminalConfig = props.terminal ?? { id: '', provider: pay.provider, name: pay.terminalName, host: '', port: 0 };
      const f = new PayFlow(deps, {
        terminal,
        amount: props.amount,
        receiptUuid: props.receiptUuid,
        registerName: props.zozizName,
        complete: props.done,
        refund: { payment: pay, receiptNo: props.receiptNo },
      });
      return { flow: f, reason: why };
    });
    const head = (
      <div class="term-head">
        <strong>−{formatMoney(props.amount)}</strong> <span class="muted">{refundPaymentLine(props.payment, t)}</span>
      </div>
    );
    const begin = (f: PayFlow) => (reason ? f.manual(reason) : void f.begin());
    return <FlowView deps={deps} flow={flow} guard={props.guard} zozizName={props.zozizName} head={head} back={props.back} begin={begin} />;
  };
}
