// The terminal payment dialog: a view over one PayFlow. It is left only by its own way back.
import { useEffect, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { useLatest } from '../../foundation/ui/useLatest';
import { formatMoney } from '../../foundation/values';
import { AdminPinGate } from '../../sale/approval/AdminPinGate';
import { cashierTokenFor } from '../../server/login/cashierTokens';
import type { CashierRecord } from '../../server/api/deviceApi';
import type { TerminalPayFlowProps } from '../terminalGateway';
import type { TerminalDriver } from '../terminals/driver';
import { terminalErrorText } from '../terminals/errorText';
import type { TerminalConfig } from '../terminals/types';
import { PayFlow } from './payFlow';
import type { PayFlowDeps, PayFlowState } from './payFlow';
import { opTexts, TerminalBlockedDialog, TerminalDeclineDialog, timeOfDay } from './TerminalDialogs';
import { trackTerminalDialog } from './terminalBusy';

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

/** The dialog's component over the given journal, driver and clock. */
export function makeTerminalPayFlow(deps: TerminalPayFlowDeps) {
  return function TerminalPayFlow(props: TerminalPayFlowProps) {
    const t = useTranslator();
    // One flow for the dialog's life, with the payment it was opened for.
    const [flow] = useState(
      () =>
        new PayFlow(deps, {
          terminal: props.terminal as TerminalConfig,
          amount: props.amount,
          receiptUuid: props.receiptUuid,
          registerName: props.zozizName,
          complete: props.complete,
        }),
    );
    const back = useLatest(props.back);
    const [state, setState] = useState<PayFlowState>(flow.state);
    useEffect(() => {
      const release = trackTerminalDialog();
      const off = flow.subscribe(setState);
      void flow.start();
      return () => {
        off();
        flow.close();
        release();
      };
    }, [flow]);
    useEffect(() => {
      if (state.s === 'back') back.current();
    }, [state.s, back]);

    const sum = formatMoney(props.amount);
    const name = props.terminal.name;
    const head = (
      <div class="term-head">
        <strong>{sum}</strong> <span class="muted">{name}</span>
      </div>
    );
    const at = flow.entryAt ?? new Date(deps.clock.now()).toISOString();
    const actions = (...buttons: [string, () => void, boolean?][]) => (
      <div class="term-actions">
        {buttons.map(([key, run, disabled]) => (
          <button type="button" class="btn" key={key} disabled={disabled} onClick={run}>
            {t(key)}
          </button>
        ))}
      </div>
    );

    let body;
    switch (state.s) {
      case 'wait':
        body = (
          <>
            <Spinner text={t('termWaitPay')} />
            {actions(['termStopWait', () => flow.stopWait()])}
          </>
        );
        break;
      case 'saving':
      case 'ended':
        body = <Spinner text={t('termSaving')} />;
        break;
      case 'saveFail':
        body = (
          <>
            <p class="term-error" role="alert">{t('termSaveFail', { sum })}</p>
            {actions(['saveRetry', () => void flow.saveRetry()])}
          </>
        );
        break;
      case 'adopt':
        body = (
          <>
            <p>{t(state.entry.done ? 'termAdoptDone' : 'termAdoptOpen', opTexts(state.entry, state.entry.at))}</p>
            <p class="muted">{t('termAdoptHint')}</p>
            {actions(['back', props.back], ['termAdoptNo', () => void flow.adoptNo()], ['termAdoptYes', () => void flow.adoptYes()])}
          </>
        );
        break;
      case 'blocked':
        body = (
          <TerminalBlockedDialog
            entry={state.entry}
            guard={props.guard}
            zozizName={props.zozizName}
            journal={deps.journal}
            driver={deps.driver}
            now={() => deps.clock.now()}
            resolved={() => void flow.blockedResolved()}
            back={props.back}
          />
        );
        break;
      case 'fail':
        body = (
          <>
            <p class="term-error" role="alert">{terminalErrorText(state.error, t)}</p>
            <p>{t('termNotCharged')}</p>
            {actions(['back', props.back], ['retry', () => void flow.retry()])}
          </>
        );
        break;
      case 'storeFail':
        body = (
          <>
            <p class="term-error" role="alert">{t('termJournalFail')}</p>
            <p>{t('termNotCharged')}</p>
            {actions(['back', props.back], ['retry', () => void flow.retry()])}
          </>
        );
        break;
      case 'unknown': {
        const busy = !!state.checking;
        const buttons: [string, () => void, boolean?][] = [['termNotPaid', () => void flow.notPaid(), busy]];
        if (state.processId) buttons.push([busy ? 'termChecking' : 'termRecheck', () => void flow.recheck(), busy]);
        buttons.push(['termAdminConfirm', () => flow.adminConfirm(), busy]);
        body = (
          <>
            <p class="term-error">{t('termUnknown')}</p>
            {state.resumed && <p>{t('termResumed', { time: timeOfDay(state.resumed) })}</p>}
            <p class="muted">{t(state.processId ? 'termRecheckHint' : 'termCheckScreen')}</p>
            {state.busy && <p class="muted">{t('termIdleBusy')}</p>}
            {actions(...buttons)}
          </>
        );
        break;
      }
      case 'decline':
        body = (
          <TerminalDeclineDialog
            entry={{ id: flow.entryId ?? '', kind: 'sale', amount: props.amount, terminalId: props.terminal.id, terminalName: name, provider: props.terminal.provider, at }}
            at={at}
            guard={props.guard}
            now={() => deps.clock.now()}
            paidHint={t('termDeclinePaidHint')}
            paid={() => flow.adminConfirm()}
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
              self={props.guard.self}
              onSelf={confirm}
              submit={async (pin) => {
                const who = await props.guard.verifyAdmin(pin, 'drawer');
                if (typeof who === 'string') return who;
                confirm(who);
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
      <div class="term-flow" data-state={state.s}>
        {head}
        {body}
      </div>
    );
  };
}
