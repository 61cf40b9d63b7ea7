// The QR card of device linking and cashier log-in: a ticket shown as a QR code, polled until the
// phone confirms, with silent restarts on expiry and an idle pause.
import type { ComponentChildren } from 'preact';
import { useEffect, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { useLatest } from '../../foundation/ui/useLatest';
import { ApiError } from '../api/apiError';
import type { QrPollResult, QrTicket } from '../api/ownerAuthApi';
import { QrCode } from './QrCode';
import { cashierInitials as initials } from './loginList';

export const QR_POLL_MS = 2_000;
export const QR_RESTART_DELAY_MS = 600;
export const QR_SILENT_RESTARTS = 5;

export type QrState = 'loading' | 'pending' | 'scanned' | 'paused' | 'conflict' | 'expired' | 'error' | (string & {});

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
}

export function QrLinkWidget(props: QrLinkWidgetProps) {
  const t = useTranslator();
  const [state, setState] = useState<QrState>('loading');
  const [ticket, setTicket] = useState<QrTicket | null>(null);
  const [name, setName] = useState('');
  const [busyOn, setBusyOn] = useState('');
  const [error, setError] = useState('');
  // Everything the timers read lives in one ref, so that no callback sees stale state.
  const live = useRef({ state: 'loading' as QrState, ticket: null as QrTicket | null, restarts: 0, lastActivity: Date.now(), gen: 0, props });
  live.current.props = props;
  const timers = useRef<number[]>([]);

  const later = (fn: () => void, ms: number) => {
    timers.current.push(setTimeout(fn, ms) as unknown as number);
  };
  const clearTimers = () => {
    for (const id of timers.current) clearTimeout(id);
    timers.current = [];
  };
  const go = (s: QrState) => {
    live.current.state = s;
    setState(s);
  };

  const failWith = (e: unknown) => {
    setError(e instanceof ApiError && e.status > 0 ? live.current.props.errorText(e) : t('noServerHint'));
    go('error');
  };

  const startTicket = (delayMs: number) => {
    clearTimers();
    const gen = ++live.current.gen;
    later(() => {
      live.current.props.start().then(
        (tk) => {
          if (gen !== live.current.gen) return;
          live.current.ticket = tk;
          setTicket(tk);
          setName('');
          go('pending');
          later(() => pollOnce(gen), QR_POLL_MS);
        },
        (e) => {
          if (gen === live.current.gen) failWith(e);
        },
      );
    }, delayMs);
  };

  const keepPolling = (gen: number) => {
    if (live.current.state === 'pending' || live.current.state === 'scanned') later(() => pollOnce(gen), QR_POLL_MS);
  };

  const pollOnce = (gen: number) => {
    const { ticket: tk, props: p } = live.current;
    if (gen !== live.current.gen || !tk) return;
    if (p.idleMs && live.current.state === 'pending' && Date.now() - live.current.lastActivity > p.idleMs) {
      go('paused');
      return;
    }
    p.poll(tk).then(
      (r) => {
        if (gen !== live.current.gen) return;
        const status = String(r?.status ?? '');
        if (status === 'ok') {
          live.current.gen++;
          p.onOk(r);
          return;
        }
        if (status === 'expired' || status === 'consumed') {
          if (live.current.state === 'pending' && (p.idleMs || live.current.restarts < QR_SILENT_RESTARTS)) {
            live.current.restarts++;
            startTicket(QR_RESTART_DELAY_MS);
          } else go('expired');
          return;
        }
        if (status === 'scanned') {
          if (r.name) setName(r.name);
          go('scanned');
          keepPolling(gen);
          return;
        }
        if (status === 'conflict') {
          if (r.name) setName(r.name);
          setBusyOn(r.deviceName ?? '');
          go('conflict');
          return;
        }
        if (status !== live.current.state) go(status);
        keepPolling(gen);
      },
      (e) => {
        if (gen !== live.current.gen) return;
        if (e instanceof ApiError && e.status > 0 && e.status < 500 && e.status !== 429) failWith(e);
        else keepPolling(gen);
      },
    );
  };

  const renew = () => {
    live.current.restarts = 0;
    live.current.lastActivity = Date.now();
    startTicket(0);
  };

  const takeover = () => {
    const { ticket: tk, props: p } = live.current;
    if (!tk) return;
    const gen = ++live.current.gen;
    p.poll(tk, true).then(
      (r) => {
        if (gen !== live.current.gen) return;
        if (r?.status === 'ok') {
          live.current.gen++;
          p.onOk(r);
        } else if (r?.status !== 'conflict') go('expired');
      },
      (e) => {
        if (gen === live.current.gen) failWith(e);
      },
    );
  };

  const actions = useLatest({ startTicket, renew, clearTimers });
  useEffect(() => {
    const { startTicket: start, clearTimers: stop } = actions.current;
    start(props.restartKey === undefined ? 0 : QR_RESTART_DELAY_MS);
    return stop;
  }, [props.restartKey, actions]);

  useEffect(() => {
    if (!props.idleMs) return;
    const onActivity = () => {
      live.current.lastActivity = Date.now();
      if (live.current.state === 'paused') actions.current.renew();
    };
    const events = ['pointerdown', 'keydown', 'touchstart'] as const;
    for (const ev of events) window.addEventListener(ev, onActivity, true);
    return () => {
      for (const ev of events) window.removeEventListener(ev, onActivity, true);
    };
  }, [props.idleMs, actions]);

  useEffect(() => () => void live.current.gen++, []);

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
