// Cashier log-in: who is at the register, then the PIN (or a QR code confirmed on a phone).
import { useEffect, useRef, useState } from 'preact/hooks';
import { LanguageSwitch, useTranslator } from '../foundation/i18n';
import { ExitButton, VersionLabel } from '../foundation/ui/ExitButton';
import { digitFromKeyEvent } from '../foundation/input/digitKeys';
import { isModalOpen } from '../foundation/ui/Modal';
import { ApiError } from './apiError';
import type { PinAnswer } from './cashierSession';
import type { CashierRecord } from './deviceApi';
import { cashierInitials, cleanPin, lastLoginCaption, loginSections } from './loginList';
import type { QrPollResult, QrTicket } from './ownerAuthApi';
import { QrLinkWidget } from './QrLinkWidget';

export const QR_LOGIN_IDLE_MS = 180_000;
const SHAKE_MS = 400;

export interface LoginBoot {
  device?: { name?: string };
  shop?: { name?: string; logo?: string };
  pointOfSale?: { name?: string } | null;
  settings?: { cashierQrOnly?: boolean; [k: string]: unknown };
}

export interface CashierLoginScreenProps {
  boot: LoginBoot;
  online: boolean;
  cashiers: CashierRecord[];
  lastLogins: Record<string, string>;
  pendingCount: number;
  onRefresh: () => void;
  onPin: (cashierId: string, pin: string, takeover?: boolean) => Promise<PinAnswer>;
  qr?: {
    start: () => Promise<QrTicket>;
    poll: (ticket: QrTicket, takeover?: boolean) => Promise<QrPollResult>;
    onOk: (result: QrPollResult) => void;
    publicBase: string;
  };
  demo?: boolean;
  onExitDemo?: () => void;
}

export function CashierLoginScreen(props: CashierLoginScreenProps) {
  const t = useTranslator();
  const [chosen, setChosen] = useState<CashierRecord | null>(null);
  const { boot, online, qr } = props;
  const qrOnly = boot.settings?.cashierQrOnly === true && !!qr;
  const where = [boot.device?.name, boot.pointOfSale?.name].filter(Boolean).join(' · ');
  return (
    <div class="login-screen">
      <div class="login-screen__corner">
        <LanguageSwitch />
        <ExitButton />
      </div>
      <div class="login-screen__main">
        <div class="login-screen__head">
          {boot.shop?.logo && <img class="login-screen__logo" src={boot.shop.logo} alt="" />}
          <div class="login-screen__shop">{boot.shop?.name}</div>
          <h1>{t('loginWho')}</h1>
          {qrOnly && <div class="login-screen__hint">{t('qrOnlyHint')}</div>}
          <div class="login-screen__where">{where}</div>
          {props.pendingCount > 0 && <div class="login-screen__queue">{t('inQueue', { n: props.pendingCount })}</div>}
          {!online && (
            <div class="login-screen__offline">
              {t('offlineLogin')}
              {qr ? ` ${t('qrOfflineNote')}` : ''}
            </div>
          )}
        </div>
        {chosen ? (
          <PinEntry cashier={chosen} onPin={props.onPin} onBack={() => setChosen(null)} />
        ) : (
          <CashierList cashiers={props.cashiers} lastLogins={props.lastLogins} onChoose={setChosen} onRefresh={props.onRefresh} />
        )}
      </div>
      {qr && online && (
        <div class="login-screen__qr">
          <h2>{t('qrPhoneTitle')}</h2>
          <div class="login-screen__qr-sub">{t('qrPhoneSub')}</div>
          <QrLinkWidget
            start={qr.start}
            poll={qr.poll}
            onOk={qr.onOk}
            publicBase={qr.publicBase}
            logo={boot.shop?.logo}
            idleMs={QR_LOGIN_IDLE_MS}
            errorText={(e) =>
              e instanceof ApiError && (e.code === 'QR_NO_RIGHTS' || e.status === 403) ? t('noPosAccess') : e instanceof Error ? e.message : String(e)
            }
          />
          <ol class="login-screen__qr-steps">
            <li>{t('qrStep1')}</li>
            <li>{t('qrStep2')}</li>
            <li>{t('qrStep3')}</li>
          </ol>
        </div>
      )}
      <VersionLabel />
    </div>
  );
}

function CashierList({
  cashiers,
  lastLogins,
  onChoose,
  onRefresh,
}: {
  cashiers: CashierRecord[];
  lastLogins: Record<string, string>;
  onChoose: (c: CashierRecord) => void;
  onRefresh: () => void;
}) {
  const t = useTranslator();
  if (cashiers.length === 0) {
    return (
      <div class="login-screen__empty">
        <p>{t('noCashiers')}</p>
        <button type="button" class="btn" onClick={onRefresh}>
          {t('refreshNow')}
        </button>
      </div>
    );
  }
  const now = new Date();
  const caption = (c: CashierRecord) => {
    const cap = lastLoginCaption(lastLogins[c.id], now);
    if (!cap) return null;
    return cap.kind === 'today' ? t('whenToday', { time: cap.time }) : cap.kind === 'yesterday' ? t('whenYesterday') : cap.date;
  };
  const big = (c: CashierRecord) => (
    <button key={c.id} type="button" class="cashier-btn cashier-btn--big" data-cashier={c.id} onClick={() => onChoose(c)}>
      <span class="cashier-btn__initials">{cashierInitials(String(c.name))}</span>
      <span class="cashier-btn__name">{c.name}</span>
      {caption(c) && <span class="cashier-btn__when">{caption(c)}</span>}
    </button>
  );
  const { recent, others } = loginSections(cashiers, lastLogins);
  if (!recent) return <div class="cashier-grid">{others.map(big)}</div>;
  return (
    <div class="cashier-sections">
      <h3>{t('recentHere')}</h3>
      <div class="cashier-grid">{recent.map(big)}</div>
      <h3>{t('othersLabel')}</h3>
      <div class="cashier-grid cashier-grid--small">
        {others.map((c) => (
          <button key={c.id} type="button" class="cashier-btn cashier-btn--small" data-cashier={c.id} onClick={() => onChoose(c)}>
            {c.name}
          </button>
        ))}
      </div>
    </div>
  );
}

function PinEntry({
  cashier,
  onPin,
  onBack,
}: {
  cashier: CashierRecord;
  onPin: CashierLoginScreenProps['onPin'];
  onBack: () => void;
}) {
  const t = useTranslator();
  const [pin, setPin] = useState('');
  const [error, setError] = useState('');
  const [busy, setBusy] = useState(false);
  const [shake, setShake] = useState(false);
  const [conflict, setConflict] = useState<string | null>(null);
  const busyRef = useRef(false);

  const submit = async (value: string, takeover = false) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const answer = await onPin(cashier.id, value, takeover);
      if (answer === null) return;
      if (typeof answer === 'object') {
        setConflict(answer.conflict);
        return;
      }
      setError(answer);
      setPin('');
      setShake(true);
      setTimeout(() => setShake(false), SHAKE_MS);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const change = (next: string) => {
    const clean = cleanPin(next);
    setPin(clean);
    setError('');
    if (clean.length === 6) void submit(clean);
  };

  const pinRef = useRef(pin);
  pinRef.current = pin;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (isModalOpen() || conflict !== null) return;
      const digit = digitFromKeyEvent(e);
      if (digit !== null) {
        e.preventDefault();
        change(pinRef.current + digit);
      } else if (e.key === 'Backspace') {
        e.preventDefault();
        change(pinRef.current.slice(0, -1));
      } else if (e.key === 'Enter' && pinRef.current.length >= 4) {
        e.preventDefault();
        void submit(pinRef.current);
      } else if (e.key === 'Escape') onBack();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [conflict]);

  if (conflict !== null) {
    return (
      <div class="pin-entry pin-entry--conflict">
        <p>{t('cashierBusyAsk', { name: String(cashier.name), device: conflict })}</p>
        <button
          type="button"
          class="btn primary"
          onClick={() => {
            setConflict(null);
            void submit(pin, true);
          }}
        >
          {t('cashierTakeover')}
        </button>
        <button
          type="button"
          class="btn"
          onClick={() => {
            setConflict(null);
            setPin('');
          }}
        >
          {t('cancel')}
        </button>
      </div>
    );
  }

  const places = Math.max(4, pin.length);
  return (
    <div class="pin-entry">
      <button type="button" class="btn pin-entry__back" onClick={onBack}>
        {t('back')}
      </button>
      <div class="pin-entry__who">{cashier.name}</div>
      <h2>{t('pinTitle')}</h2>
      <div class={shake ? 'pin-dots pin-dots--shake' : 'pin-dots'} data-filled={pin.length}>
        {Array.from({ length: places }, (_, i) => (
          <span key={i} class={i < pin.length ? 'pin-dot pin-dot--on' : 'pin-dot'} />
        ))}
      </div>
      <div class="form-error" role="alert">
        {error}
      </div>
      <div class="pin-pad">
        {['1', '2', '3', '4', '5', '6', '7', '8', '9'].map((d) => (
          <button key={d} type="button" class="btn pin-pad__key" onClick={() => change(pin + d)}>
            {d}
          </button>
        ))}
        <button type="button" class="btn pin-pad__key" onClick={() => change(pin.slice(0, -1))}>
          ⌫
        </button>
        <button type="button" class="btn pin-pad__key" onClick={() => change(pin + '0')}>
          0
        </button>
        <button
          type="button"
          class="btn primary pin-pad__key pin-pad__ok"
          data-action="sign-in"
          disabled={busy}
          onClick={() => {
            if (pin.length >= 4) void submit(pin);
          }}
        >
          {busy ? '…' : t('signIn')}
        </button>
      </div>
    </div>
  );
}
