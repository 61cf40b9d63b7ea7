// The payment dialog: the cashier takes the total in cash, by card, in both, or on a client's
// debt, and the sale screen gets the payments. The arithmetic and entry rules live in
// paymentRules; this file only shows them and wires the keys, terminals and the terminal flow.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useReducer, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../foundation/i18n';
import type { Translate } from '../foundation/i18n';
import { Numpad } from '../foundation/input/Numpad';
import { Modal } from '../foundation/ui/Modal';
import { useToast } from '../foundation/ui/Toasts';
import { takesInput } from '../foundation/ui/modalStack';
import { formatMoney, formatMoneyPlain } from '../foundation/values/formatting';
import { round2 } from '../foundation/values/rounding';
import type { Payment, PaymentResult, TerminalResult, Client } from '../domain/saleRecords';
import type { ApprovalGuard } from '../approval/approvalGuard';
import {
  EnterGuard,
  MANUAL_TERMINAL,
  QUICK_CASH,
  buildPayments,
  entryDisplay,
  entryOf,
  entryReducer,
  initialEntry,
  payProblem,
  paySplit,
  payView,
  paymentResult,
  searchClients,
  terminalAfterChecks,
} from './paymentRules';
import type { PayField, PayMode, TerminalStatus } from './paymentRules';
import { noTerminals } from './terminalGateway';
import type { TerminalGateway } from './terminalGateway';
import type { TerminalConfig } from './terminals/types';
import { TransferQr } from './TransferQr';
import './payments.css';

export interface PaymentDialogProps {
  total: number;
  clients: Client[];
  canDebt: boolean;
  zozizName: string;
  guard: ApprovalGuard;
  receiptUuid: string;
  /** When the sale was begun (its first line), when known: the terminal flow offers no later receipt an earlier charge. */
  receiptMadeAt?: number;
  /** Stores the sale; false when it could not be saved. */
  onConfirm: (result: PaymentResult) => boolean | Promise<boolean>;
  onClose: () => void;
  canSkipPrint: boolean;
  payQr?: string | null;
  terminals?: TerminalGateway;
}

interface TerminalEntry {
  config: TerminalConfig;
  status: TerminalStatus;
}

interface PendingTerminal {
  terminal: TerminalConfig;
  amount: number;
  payments: Payment[];
  result: PaymentResult;
}

const MODES: ReadonlyArray<[PayMode, string]> = [
  ['normal', 'payNormal'],
  ['mixed', 'payMixed'],
  ['debt', 'payDebt'],
];

/**
 * The terminals saved on the register, each checked once while the dialog is open. Until the list
 * is read (`loaded`) no card payment may be confirmed: it would be taken without its terminal.
 */
function useCheckedTerminals(gateway: TerminalGateway) {
  const toast = useToast();
  const [picker, setPicker] = useState<{ list: TerminalEntry[]; chosen: string; byHand: boolean; loaded: boolean; failed: string | null }>({
    list: [],
    chosen: MANUAL_TERMINAL,
    byHand: false,
    loaded: false,
    failed: null,
  });

  useEffect(() => {
    const checks = new AbortController();
    // The choice follows each answer in the same update, so it never shows a stale pick.
    const settle = (id: string, status: TerminalStatus, config?: TerminalConfig) =>
      setPicker((p) => {
        const list = p.list.map((e) => (e.config.id === id ? { config: config ?? e.config, status } : e));
        const chosen = terminalAfterChecks(
          p.chosen,
          p.byHand,
          list.map((e) => ({ id: e.config.id, status: e.status })),
        );
        return { ...p, list, chosen };
      });
    gateway.loadTerminals().then(
      (saved) => {
        if (checks.signal.aborted) return;
        setPicker((p) => ({
          ...p,
          loaded: true,
          list: saved.map((config) => ({ config, status: 'unknown' })),
          chosen: p.byHand ? p.chosen : (saved[0]?.id ?? MANUAL_TERMINAL),
        }));
        for (const t of saved) {
          gateway.checkTerminal(t, checks.signal).then(
            (checked) => !checks.signal.aborted && settle(t.id, 'reachable', checked),
            () => !checks.signal.aborted && settle(t.id, 'unreachable'),
          );
        }
      },
      (e: unknown) => {
        // A list that cannot be read is said: an empty one would look like a register without terminals.
        console.warn('[zoziz] terminals not loaded', e);
        if (checks.signal.aborted) return;
        const text = e instanceof Error ? e.message : String(e);
        toast(text, 'error');
        setPicker((p) => ({ ...p, failed: text }));
      },
    );
    return () => checks.abort();
  }, [gateway, toast]);

  const pick = (id: string) => setPicker((p) => ({ ...p, chosen: id, byHand: true }));
  /** A card confirm while the list could not be read: said again, never taken without the terminal. */
  const sayFailed = () => picker.failed !== null && toast(picker.failed, 'error');
  return { list: picker.list, chosen: picker.chosen, loaded: picker.loaded, failed: picker.failed !== null, sayFailed, pick };
}

export function PaymentDialog(props: PaymentDialogProps) {
  const { total, clients, canDebt, canSkipPrint, payQr, onClose } = props;
  const gateway = props.terminals ?? noTerminals;
  const t = useTranslator();
  const [state, dispatch] = useReducer(entryReducer, initialEntry);
  const [client, setClient] = useState<Client | null>(null);
  const [query, setQuery] = useState('');
  const [pending, setPending] = useState<PendingTerminal | null>(null);
  const terminals = useCheckedTerminals(gateway);

  const entry = entryOf(state, total);
  const split = paySplit(entry);
  const problem = payProblem(entry, split, client !== null);
  const shown = state.showProblems ? problem : null;
  const view = payView(state, split, { payQr, terminalCount: terminals.list.length, chosenTerminal: terminals.chosen });

  // A card confirm pressed before the saved terminals are known waits for them (the no-receipt flag with it).
  const [waiting, setWaiting] = useState<boolean | null>(null);
  const confirm = (noPrint: boolean) => {
    dispatch({ type: 'attempt' });
    setWaiting(null);
    if (problem) return;
    if (split.cardCharged > 0 && !terminals.loaded) return terminals.failed ? void terminals.sayFailed() : setWaiting(noPrint);
    const payments = buildPayments(split);
    const result = paymentResult(payments, split, { customer: state.mode === 'debt' ? client! : undefined, noPrint });
    const terminal = terminals.list.find((e) => e.config.id === terminals.chosen)?.config;
    if (split.cardCharged > 0 && terminal) {
      setPending({ terminal, amount: split.cardCharged, payments, result });
      return;
    }
    void props.onConfirm(result);
  };

  // Without a numpad the dialog hears Enter itself, but not a scanner's closing one.
  const rootRef = useRef<HTMLDivElement>(null);
  const live = useRef({ confirm, listens: false });
  live.current = { confirm, listens: !view.numpadShown && !pending };
  useEffect(() => {
    if (waiting === null) return;
    if (terminals.loaded) live.current.confirm(waiting);
    else if (terminals.failed) setWaiting(null);
  }, [terminals.loaded, terminals.failed, waiting]);
  useEffect(() => {
    const guard = new EnterGuard();
    const onKeyDown = (e: KeyboardEvent) => {
      const confirms = guard.key(performance.now(), e.key === 'Enter');
      if (!live.current.listens || !takesInput(rootRef.current)) return;
      if (e.key === 'Enter') e.preventDefault();
      if (confirms) live.current.confirm(false);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  // The side column keeps the height it had with the numpad, so the dialog does not jump.
  const sideRef = useRef<HTMLDivElement>(null);
  const [sideHeight, setSideHeight] = useState<number | undefined>(undefined);
  useLayoutEffect(() => {
    if (view.numpadShown && sideRef.current) setSideHeight(sideRef.current.offsetHeight || undefined);
  }, [view.numpadShown, state.mode]);

  const title = (
    <>
      {t('payTitle')} <span class="pay-title-total">{formatMoney(total)}</span>
    </>
  );

  if (pending) {
    const Flow = gateway.PayFlow;
    const complete = (terminal: TerminalResult) => {
      const payments = pending.payments.map((p) => (p.method === 'card' ? { ...p, terminal } : p));
      return Promise.resolve(props.onConfirm({ ...pending.result, payments }));
    };
    return (
      <Modal title={title} onClose={() => {}} width={560} className="pay-terminal-window">
        <Flow
          terminal={pending.terminal}
          amount={pending.amount}
          receiptUuid={props.receiptUuid}
          receiptMadeAt={props.receiptMadeAt}
          zozizName={props.zozizName}
          guard={props.guard}
          complete={complete}
          back={() => setPending(null)}
        />
      </Modal>
    );
  }

  const field = (name: PayField, label: string, opts: { computed?: boolean; placeholder?: string } = {}) => {
    const text = state.fields[name];
    const value = opts.computed ? formatMoneyPlain(name === 'card' ? split.card : split.cashDue) : entryDisplay(text);
    const cls = ['pay-field', state.active === name && !opts.computed ? 'active' : '', opts.computed ? 'computed' : '', shown?.field === name ? 'invalid' : '']
      .filter(Boolean)
      .join(' ');
    return (
      <button type="button" class={cls} data-field={name} onClick={() => dispatch({ type: 'tap', field: name, total })}>
        <span class="pay-field-label">
          {label}
          {opts.computed && <span class="pay-auto">{t('autoCalc')}</span>}
        </span>
        <span class={value === '' ? 'pay-field-value placeholder' : 'pay-field-value'}>{value === '' ? (opts.placeholder ?? '') : value}</span>
      </button>
    );
  };

  const footer = (
    <>
      {canSkipPrint && (
        <button type="button" class="btn lg" title={t('payNoReceiptHint')} disabled={waiting !== null} onClick={() => confirm(true)}>
          {t('payNoReceipt')}
        </button>
      )}
      <button type="button" class="btn pay lg pay-confirm" disabled={waiting !== null} onClick={() => confirm(false)}>
        {view.qrShown ? t('paidBtn') : t('payBtn')}
      </button>
    </>
  );

  return (
    <Modal title={title} onClose={onClose} width={980} className="pay-dialog" footer={footer}>
      <div class="pay-layout" ref={rootRef}>
        <div class="pay-main">
          <div class="seg pay-modes" role="tablist">
            {MODES.map(([mode, key]) => {
              const denied = mode === 'debt' && !canDebt;
              return (
                <button
                  key={mode}
                  type="button"
                  role="tab"
                  aria-selected={state.mode === mode}
                  class={state.mode === mode ? 'on' : ''}
                  disabled={denied}
                  title={denied ? t('denyDebt') : undefined}
                  onClick={() => dispatch({ type: 'mode', mode, canDebt })}
                >
                  {t(key)}
                </button>
              );
            })}
          </div>

          {state.mode === 'normal' && (
            <>
              <div class="pay-methods">
                {(['cash', 'card'] as const).map((m) => (
                  <button
                    key={m}
                    type="button"
                    class={state.method === m ? 'btn lg on' : 'btn lg'}
                    aria-pressed={state.method === m}
                    onClick={() => dispatch({ type: 'method', method: m })}
                  >
                    {t(m)}
                  </button>
                ))}
              </div>
              {state.method === 'cash' ? (
                <>
                  {field('tendered', t('received'), { placeholder: formatMoneyPlain(total) })}
                  <CashResult t={t} shortage={split.shortage} change={split.change} exact={state.fields.tendered === ''} />
                </>
              ) : (
                <>
                  <div class="pay-line">
                    <span>
                      {t('card')} <span class="muted">· {t('cardTerminal')}</span>
                    </span>
                    <b>{formatMoney(split.cardCharged)}</b>
                  </div>
                  {terminals.loaded && terminals.list.length === 0 && <p class="pay-hint">{view.qrAvailable ? t('cardHintQr') : t('cardHint')}</p>}
                </>
              )}
            </>
          )}

          {state.mode === 'mixed' && (
            <div class="pay-mixed">
              {(['card', 'cash'] as const).map((side) => {
                const computed = side !== state.typedSide;
                const typedAmount = side === 'card' ? split.cashDue : split.card;
                return (
                  <div key={side} class="pay-mixed-side">
                    {field(side, t(side), { computed, placeholder: '0' })}
                    {computed && <div class="pay-hint">{t('autoCalcHint', { total: formatMoneyPlain(total), other: formatMoneyPlain(typedAmount) })}</div>}
                  </div>
                );
              })}
              {view.qrAvailable && (
                <button type="button" class="btn sm pay-qr-toggle" onClick={() => dispatch({ type: 'qr', on: !state.qrOn })}>
                  {state.qrOn ? t('payQrHide') : t('payQrShow', { sum: formatMoney(split.cardCharged) })}
                </button>
              )}
            </div>
          )}

          {state.mode === 'debt' && (
            <DebtPart
              t={t}
              clients={clients}
              client={client}
              setClient={setClient}
              query={query}
              setQuery={setQuery}
              invalid={shown?.field === 'client'}
              debt={split.debt}
              prepaidField={field('prepaid', t('prepaid'), { placeholder: '0' })}
            />
          )}

          {split.roundOff > 0 && (
            <div class="pay-hint pay-roundoff">{t('roundOffNote', { card: formatMoneyPlain(split.cardCharged), off: formatMoneyPlain(split.roundOff) })}</div>
          )}

          {view.terminalPicker && (
            <div class="pay-terminals">
              <span class="pay-field-label">{t('termChoose')}</span>
              {terminals.list.map((e) => (
                <button
                  key={e.config.id}
                  type="button"
                  class={terminals.chosen === e.config.id ? 'pay-terminal on' : 'pay-terminal'}
                  aria-pressed={terminals.chosen === e.config.id}
                  onClick={() => terminals.pick(e.config.id)}
                >
                  <span class={`pay-dot ${e.status}`} />
                  <span class="pay-terminal-name">{e.config.name}</span>
                  <span class="muted">{e.status === 'unknown' ? t('termChecking') : e.status === 'reachable' ? t('termOnline') : t('termOfflineShort')}</span>
                </button>
              ))}
              <button
                type="button"
                class={terminals.chosen === MANUAL_TERMINAL ? 'pay-terminal on' : 'pay-terminal'}
                aria-pressed={terminals.chosen === MANUAL_TERMINAL}
                onClick={() => terminals.pick(MANUAL_TERMINAL)}
              >
                <span class="pay-terminal-name">{t('termManual')}</span>
                <span class="muted">{t('termManualHint')}</span>
              </button>
            </div>
          )}

          {shown?.message && (
            <div class="error-text" role="alert">
              {t(shown.message)}
            </div>
          )}
        </div>

        <div
          class={view.qrShown ? 'pay-side with-qr' : 'pay-side'}
          ref={sideRef}
          style={!view.numpadShown && sideHeight ? { minHeight: `${sideHeight}px` } : undefined}
        >
          {view.qrShown ? (
            <div class="pay-qr">
              <TransferQr address={payQr!} label={t('payQrAlt')} />
              <div class="pay-hint">{t('payQrHint', { sum: formatMoney(split.cardCharged) })}</div>
            </div>
          ) : view.numpadShown ? (
            <>
              <Numpad
                value={state.fields[state.active]}
                onChange={(text) => dispatch({ type: 'edit', text })}
                onOk={() => confirm(false)}
                showOk={false}
                replace={state.fresh}
              />
              {view.quickShown && (
                <div class="pay-quick">
                  {QUICK_CASH.map((amount) => (
                    <button key={amount} type="button" class="btn" onClick={() => dispatch({ type: 'quick', amount })}>
                      +{formatMoneyPlain(amount)}
                    </button>
                  ))}
                </div>
              )}
            </>
          ) : (
            <CardPicture />
          )}
        </div>
      </div>
    </Modal>
  );
}

function CashResult({ t, shortage, change, exact }: { t: Translate; shortage: number; change: number; exact: boolean }) {
  if (shortage > 0) {
    return (
      <div class="pay-line short">
        <span>{t('shortage')}</span>
        <b>{formatMoney(shortage)}</b>
      </div>
    );
  }
  if (exact || change === 0) {
    return (
      <div class="pay-line">
        <span>{t('noChange')}</span>
      </div>
    );
  }
  return (
    <div class="pay-line change">
      <span>{t('change')}</span>
      <b>{formatMoney(change)}</b>
    </div>
  );
}

function DebtPart(p: {
  t: Translate;
  clients: Client[];
  client: Client | null;
  setClient: (c: Client | null) => void;
  query: string;
  setQuery: (q: string) => void;
  invalid: boolean;
  debt: number;
  prepaidField: ComponentChildren;
}) {
  const { t, client } = p;
  const debtOf = (c: Client) => (typeof c.debt === 'number' && c.debt !== 0 ? t('debtOf', { sum: formatMoney(c.debt) }) : null);
  const hits = client ? [] : searchClients(p.clients, p.query);
  return (
    <div class="pay-debt">
      <div class={p.invalid ? 'pay-client invalid' : 'pay-client'} data-field="client">
        <span class="pay-field-label">{t('client')}</span>
        {client ? (
          <div class="pay-client-chosen">
            <span class="pay-terminal-name">{client.name}</span>
            <span class="muted">{debtOf(client)}</span>
            <button type="button" class="btn sm" onClick={() => p.setClient(null)}>
              {t('remove')}
            </button>
          </div>
        ) : (
          <>
            <input
              class="input"
              type="search"
              value={p.query}
              placeholder={t('clientSearch')}
              onInput={(e) => p.setQuery((e.target as HTMLInputElement).value)}
            />
            <ul class="list pay-client-list">
              {hits.length === 0 ? (
                <li class="list-item muted">{t('noClients')}</li>
              ) : (
                hits.map((c) => (
                  <li key={c._id} class="list-item" onClick={() => p.setClient(c)}>
                    <span class="pay-terminal-name">{c.name}</span>
                    <span class="muted">{debtOf(c)}</span>
                  </li>
                ))
              )}
            </ul>
          </>
        )}
      </div>
      {p.prepaidField}
      <div class="pay-line debt">
        <span>{t('toDebt')}</span>
        <b>{formatMoney(p.debt)}</b>
      </div>
      {client && (
        <div class="pay-line">
          <span>{t('debtAfter')}</span>
          <b>{formatMoney(round2((Number(client.debt) || 0) + p.debt))}</b>
        </div>
      )}
    </div>
  );
}

function CardPicture() {
  return (
    <svg class="pay-card-picture" viewBox="0 0 160 104" aria-hidden="true">
      <rect x="2" y="2" width="156" height="100" rx="12" fill="var(--brand-soft)" stroke="var(--brand)" stroke-width="3" />
      <rect x="2" y="24" width="156" height="16" fill="var(--brand)" />
      <rect x="18" y="58" width="26" height="20" rx="4" fill="none" stroke="var(--brand-dark)" stroke-width="3" />
      <path d="M60 72h60M60 82h36" stroke="var(--brand-dark)" stroke-width="4" stroke-linecap="round" />
    </svg>
  );
}
