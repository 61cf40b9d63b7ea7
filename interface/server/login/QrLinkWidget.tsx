// The QR card of device linking and cashier log-in: a ticket shown as a QR code, polled until the
// phone confirms, with silent restarts on expiry and an idle pause.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { useLatest } from '../../foundation/ui/useLatest';
import type { QrPollResult, QrTicket } from '../api/ownerAuthApi';
import { QrCode } from './QrCode';
import { cashierInitials as initials } from './loginList';
import { QR_RESTART_DELAY_MS, QrPoller, type QrClock, type QrPhase } from './qrPolling';

export { QR_POLL_MS, QR_RESTART_DELAY_MS, QR_SILENT_RESTARTS } from './qrPolling';
export type QrState = QrPhase;

const systemClock: QrClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (id) => clearTimeout(id as ReturnType<typeof setTimeout>),
};

export interface QrLinkWidgetProps {
  start: () => Promise<QrTicket>;
  poll: (ticket: QrTicket, takeover?: boolean) => Promise<QrPollResult>;
  onOk: (result: QrPollResult) => void;
  /** The public base the code links to. */
  publicBase: string;
  restartKey?: string | number;
  hint?: ComponentChildren;
  pickText?: string;
  errorText: (e: unknown) => string;
  logo?: string;
  idleMs?: number;
  clock?: QrClock;
}

export function QrLinkWidget(props: QrLinkWidgetProps) {
  const t = useTranslator();
  const latest = useLatest(props);
  const [view, setView] = useState<QrPoller['state'] | null>(null);
  const [poller] = useState(
    () =>
      new QrPoller(() => {
        const p = latest.current;
        return { start: p.start, poll: p.poll, onOk: p.onOk, idleMs: p.idleMs, clock: p.clock ?? systemClock, onChange: setView };
      }),
  );
  const { phase: state, ticket, name, busyOn, failure } = view ?? poller.state;
  const error = failure ? (failure.kind === 'refused' ? props.errorText(failure.error) : t('noServerHint')) : '';

  useEffect(() => {
    poller.send({ kind: 'begin', delayMs: props.restartKey === undefined ? 0 : QR_RESTART_DELAY_MS });
  }, [props.restartKey, poller]);
  useEffect(() => () => poller.send({ kind: 'stopped' }), [poller]);

  useEffect(() => {
    if (!props.idleMs) return;
    const onActivity = () => poller.send({ kind: 'activity', now: (latest.current.clock ?? systemClock).now() });
    const events = ['pointerdown', 'keydown', 'touchstart'] as const;
    for (const ev of events) window.addEventListener(ev, onActivity, true);
    return () => {
      for (const ev of events) window.removeEventListener(ev, onActivity, true);
    };
  }, [props.idleMs, poller, latest]);

  const renew = () => poller.send({ kind: 'renew', now: (props.clock ?? systemClock).now() });
  const takeover = () => poller.send({ kind: 'takeover' });

  const link = ticket ? `${props.publicBase}/qr?c=${encodeURIComponent(ticket.token)}` : '';
  const faded = state !== 'pending';
  const renewable = !['pending', 'loading', 'paused', 'conflict'].includes(state);

  return (
    <div class={`qr-link qr-link--${state}`} data-state={state}>
      <div class={faded ? 'qr-link__code qr-link__code--faded' : 'qr-link__code'}>
        {ticket ? <QrCode text={link} logo={props.logo} /> : <div class="qr-link__loading">{t('loading')}</div>}
      </div>
      {state === 'paused' && (
        <button type="button" class="btn" onClick={renew}>
          {t('qrShow')}
        </button>
      )}
      {state === 'scanned' && (
        <div class="qr-link__scanned">
          {props.pickText ? (
            <>
              <div>{props.pickText}</div>
              <div class="qr-link__pick">{ticket?.code}</div>
            </>
          ) : name ? (
            <div class="qr-link__who">
              <span class="qr-link__initials">{initials(name)}</span> {name} — {t('qrConfirmOnPhone')}
            </div>
          ) : (
            <div class="qr-link__pick qr-link__code--faded">{ticket?.code}</div>
          )}
          {!name && <div class="qr-link__waiting">{t('qrLinkWaiting')}</div>}
        </div>
      )}
      {state === 'conflict' && (
        <div class="qr-link__conflict">
          <div>{t('cashierBusyAsk', { name, device: busyOn })}</div>
          <button type="button" class="btn primary" onClick={takeover}>
            {t('cashierTakeover')}
          </button>
          <button type="button" class="btn" onClick={renew}>
            {t('cancel')}
          </button>
        </div>
      )}
      {state === 'denied' && <div class="qr-link__error">{t('qrLinkDenied')}</div>}
      {state === 'expired' && <div class="qr-link__error">{t('qrLinkExpired')}</div>}
      {state === 'error' && <div class="qr-link__error">{error}</div>}
      {renewable && (
        <button type="button" class="btn" onClick={renew}>
          {t('qrLinkRenew')}
        </button>
      )}
      {props.hint && <div class="qr-link__hint">{props.hint}</div>}
    </div>
  );
}
