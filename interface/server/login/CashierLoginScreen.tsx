// Cashier log-in: who is at the register, then the PIN (or a QR code confirmed on a phone).
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { LanguageSwitch, useTranslator } from '../../foundation/i18n';
import type { Translate } from '../../foundation/i18n';
import { ExitButton, VersionLabel } from '../../foundation/ui/ExitButton';
import { digitFromKeyEvent } from '../../foundation/input/digitKeys';
import { Numpad } from '../../foundation/input/Numpad';
import { useHideKeyboardOnMount } from '../../foundation/input/OnScreenKeyboard';
import { useLatest } from '../../foundation/ui/useLatest';
import { isModalOpen } from '../../foundation/ui/Modal';
import { ApiError } from '../api/apiError';
import type { LoginOutcome } from './cashierSession';
import { cashierInitials, cleanPin, lastLoginCaption, loginSections } from './loginList';
import type { QrPollResult, QrTicket } from '../api/ownerAuthApi';
import { QrLinkWidget } from './QrLinkWidget';
import type { CashierRecord } from '../api/records';

export const QR_LOGIN_IDLE_MS = 180_000;
const SHAKE_MS = 400;

export interface LoginBoot {
  device?: { name?: string };
  shop?: { name?: string; logo?: string };
  pointOfSale?: { name?: string } | null;
  settings?: { cashierQrOnly?: boolean; [k: string]: unknown };
}

/** The text a failed log-in shows on the PIN pad. */
export function loginFailureText(o: Exclude<LoginOutcome, { kind: 'signedIn' } | { kind: 'busyElsewhere' }>, t: Translate): string {
  switch (o.kind) {
    case 'wrongPin':
      return t('wrongPin');
    case 'locked':
      return t('pinLocked', { s: o.seconds });
    case 'unknownOffline':
      return t('offlinePinUnknown');
    case 'qrOnly':
      return t('qrOnlyLogin');
    case 'noPosAccess':
      return t('noPosAccess');
    case 'notLinked':
      return t('notConfigured');
    case 'failed':
      return o.message;
  }
}

export interface CashierLoginScreenProps {
  boot: LoginBoot;
  online: boolean;
  cashiers: CashierRecord[];
  lastLogins: Record<string, string>;
  pendingCount: number;
  onRefresh: () => void;
  onPin: (cashierId: string, pin: string, takeover?: boolean) => Promise<LoginOutcome>;
  qr?: {
    start: () => Promise<QrTicket>;
    poll: (ticket: QrTicket, takeover?: boolean) => Promise<QrPollResult>;
    onOk: (result: QrPollResult) => void;
    publicBase: string;
  };
  demo?: boolean;
  onExitDemo?: () => void;
}

/** The PIN entry's part of a key: a digit, or the two editing keys it also takes. */
function pinKey(e: KeyboardEvent): string | null {
  if (e.key === 'Backspace' || e.key === 'Enter') return e.key;
  return e.key.length === 1 && e.key >= '0' && e.key <= '9' ? e.key : digitFromKeyEvent(e);
}

export function CashierLoginScreen(props: CashierLoginScreenProps) {
  const t = useTranslator();
  const [chosen, setChosen] = useState<CashierRecord | null>(null);
  // The PIN has its own pad: a keyboard left open by the screen before goes.
  useHideKeyboardOnMount();
  // Keys typed between choosing a cashier and the PIN entry's first paint (a fast cashier, a PIN
  // card that types): held here, where a listener already is, and handed to the entry.
  const early = useRef<string[] | null>(null);
  const choose = (c: CashierRecord) => {
    early.current = [];
    setChosen(c);
  };
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const keys = early.current;
      if (!keys || isModalOpen()) return;
      const key = pinKey(e);
      if (key === null) return;
      e.preventDefault();
      keys.push(key);
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, []);
  const takeEarlyKeys = () => {
    const keys = early.current ?? [];
    early.current = null;
    return keys;
  };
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
          {props.demo && (
            <div class="login-screen__demo" data-demo-login>
              <span class="demo-tag">DEMO</span> {t('demoAnyPin')}
              {props.onExitDemo && (
                <button type="button" class="btn sm" data-action="demo-exit" onClick={props.onExitDemo}>
                  {t('demoExit')}
                </button>
              )}
            </div>
          )}
          {props.pendingCount > 0 && <div class="login-screen__queue">{t('inQueue', { n: props.pendingCount })}</div>}
          {!online && (
            <div class="login-screen__offline">
              {t('offlineLogin')}
              {qr ? ` ${t('qrOfflineNote')}` : ''}
            </div>
          )}
        </div>
        {chosen ? (
          <PinEntry
            cashier={chosen}
            onPin={props.onPin}
            takeEarlyKeys={takeEarlyKeys}
            onBack={() => {
              early.current = null;
              setChosen(null);
            }}
          />
        ) : (
          <CashierList cashiers={props.cashiers} lastLogins={props.lastLogins} onChoose={choose} onRefresh={props.onRefresh} />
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
  takeEarlyKeys,
  onBack,
}: {
  cashier: CashierRecord;
  onPin: CashierLoginScreenProps['onPin'];
  takeEarlyKeys: () => string[];
  onBack: () => void;
}) {
  const t = useTranslator();
  const [pin, setPin] = useState('');
  // Kept as its wording, not its text: a language switch shows a standing error in the new language.
  const [error, setError] = useState<((tr: Translate) => string) | null>(null);
  const [busy, setBusy] = useState(false);
  const [shake, setShake] = useState(false);
  const [conflict, setConflict] = useState<string | null>(null);
  const busyRef = useRef(false);
  // Keys can come faster than renders: the latest PIN is what the next key edits.
  const pinRef = useRef(pin);
  pinRef.current = pin;

  const submit = async (value: string, takeover = false) => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    try {
      const answer = await onPin(cashier.id, value, takeover);
      if (answer.kind === 'signedIn') return;
      if (answer.kind === 'busyElsewhere') {
        setConflict(answer.device);
        return;
      }
      fail((tr) => loginFailureText(answer, tr));
    } catch (e) {
      // The cashier may try again: the screen stays usable and says what went wrong.
      const message = e instanceof Error ? e.message : String(e);
      fail(() => message);
    } finally {
      busyRef.current = false;
      setBusy(false);
    }
  };

  const fail = (text: (tr: Translate) => string) => {
    setError(() => text);
    pinRef.current = '';
    setPin('');
    setShake(true);
    setTimeout(() => setShake(false), SHAKE_MS);
  };

  const change = (next: string) => {
    const clean = cleanPin(next);
    pinRef.current = clean;
    setPin(clean);
    setError(null);
    if (clean.length === 6) void submit(clean);
  };
  const ok = () => {
    if (pinRef.current.length >= 4) void submit(pinRef.current);
  };

  // The numpad listens from this commit on; what was typed before it is replayed first.
  const replay = useLatest({ takeEarlyKeys, ok, change });
  useLayoutEffect(() => {
    const { takeEarlyKeys: early, ok: enter, change: type } = replay.current;
    for (const key of early()) {
      if (key === 'Enter') enter();
      else if (key === 'Backspace') type(pinRef.current.slice(0, -1));
      else type(pinRef.current + key);
    }
  }, [replay]);

  const back = useLatest(onBack);
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && !isModalOpen() && conflict === null) back.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [conflict, back]);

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
            change('');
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
        {error?.(t)}
      </div>
      <div class="pin-pad">
        <Numpad value={pin} onChange={change} onOk={ok} okLabel={busy ? '…' : t('signIn')} allowDecimal={false} keepZeros scannerGuard={false} />
      </div>
    </div>
  );
}
