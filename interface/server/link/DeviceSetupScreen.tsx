// Device set-up: the owner links this register to the shop by a QR code confirmed on the phone or
// by signing in here. The owner's token is used for the two linking calls and never kept.
import { useEffect, useRef, useState } from 'preact/hooks';
import { LanguageSwitch, useTranslator, type Translate } from '../../foundation/i18n';
import { ExitButton, VersionLabel } from '../../foundation/ui/ExitButton';
import { ApiError } from '../api/apiError';
import { OwnerAuthApi } from '../api/ownerAuthApi';
import { QrLinkWidget } from '../login/QrLinkWidget';
import { publicBaseOf } from '../api/serverUrl';
import { linkWithPassword, type LinkOutcome } from './ownerLink';
import { isDesktop } from '../../foundation/platform/shell';
import type { DeviceConfig } from '../api/records';

export const PRODUCT_NAME = 'Orvanta Касса';

export interface DeviceSetupScreenProps {
  serverBase: string;
  onDone: (cfg: DeviceConfig) => void;
  onDemo: () => void;
  ownerApi?: OwnerAuthApi;
}

type Tab = 'qr' | 'password';

export function DeviceSetupScreen({ serverBase, onDone, onDemo, ownerApi }: DeviceSetupScreenProps) {
  const t = useTranslator();
  const [tab, setTab] = useState<Tab>('qr');
  const [api] = useState(() => ownerApi ?? new OwnerAuthApi());
  return (
    <div class="setup-screen">
      <div class="setup-screen__corner">
        <LanguageSwitch />
        <ExitButton />
      </div>
      <div class="setup-screen__card">
        <div class="brand-row">
          <img src="/logo.png" width={40} height={40} alt="" />
          <h1 class="brand-row__name">{PRODUCT_NAME}</h1>
        </div>
        {!isDesktop() && <p class="setup-screen__web-hint">{t('webSetupHint')}</p>}
        <div class="tabs seg" role="tablist">
          {(['qr', 'password'] as const).map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              data-tab={id}
              aria-selected={tab === id}
              class={tab === id ? 'tab tab--active on' : 'tab'}
              onClick={() => setTab(id)}
            >
              {t(id === 'qr' ? 'linkByQr' : 'linkByPassword')}
            </button>
          ))}
        </div>
        {tab === 'qr' ? <QrLinkTab api={api} serverBase={serverBase} onDone={onDone} /> : <PasswordLinkTab api={api} serverBase={serverBase} onDone={onDone} />}
        <button type="button" class="btn demo-start" data-action="demo" onClick={onDemo}>
          DEMO <span class="demo-start__text">{t('demoStart')}</span>
        </button>
      </div>
      <VersionLabel />
    </div>
  );
}

interface TabProps {
  api: OwnerAuthApi;
  serverBase: string;
  onDone: (cfg: DeviceConfig) => void;
}

function QrLinkTab({ api, serverBase, onDone }: TabProps) {
  const t = useTranslator();
  const [name, setName] = useState(t('deviceDefaultName'));
  const [restartKey, setRestartKey] = useState<number | undefined>(undefined);
  const nameRef = useRef(name);
  nameRef.current = name;
  const edits = useRef(0);
  return (
    <div class="setup-tab">
      <h2>{t('setupTitle')}</h2>
      <label class="field">
        <span>{t('deviceName')}</span>
        <input
          class="input"
          value={name}
          onInput={(e) => {
            setName((e.target as HTMLInputElement).value);
            // Every change restarts the widget (it waits 600 ms itself when given a key).
            setRestartKey(++edits.current);
          }}
        />
      </label>
      <QrLinkWidget
        publicBase={publicBaseOf(serverBase)}
        restartKey={restartKey}
        start={() => api.qrStart(serverBase, nameRef.current.trim() || t('deviceDefaultName'))}
        poll={(ticket) => api.qrPoll(serverBase, ticket.id, ticket.poll)}
        onOk={(r) => {
          if (r.deviceToken) onDone({ serverUrl: serverBase, deviceToken: r.deviceToken });
        }}
        hint={t('qrLinkHint')}
        pickText={t('qrLinkPick')}
        errorText={(e) => (e instanceof ApiError && e.code === 'QR_NO_RIGHTS' ? t('linkForbidden') : e instanceof Error ? e.message : String(e))}
      />
    </div>
  );
}

/** The text of a failed owner sign-in or registration. */
export function linkFailureText(o: Exclude<LinkOutcome, { kind: 'linked' }>, t: (key: string) => string): string {
  if (o.kind === 'wrongLogin') return t('wrongLogin');
  if (o.kind === 'forbidden') return t('linkForbidden');
  return o.message;
}

function PasswordLinkTab({ api, serverBase, onDone }: TabProps) {
  const t = useTranslator();
  const [login, setLogin] = useState('');
  const [password, setPassword] = useState('');
  const [name, setName] = useState(t('deviceDefaultName'));
  // Kept as its wording, not its text: a language switch shows a standing error in the new language.
  const [error, setError] = useState<((tr: Translate) => string) | null>(null);
  const [busy, setBusy] = useState(false);
  const loginRef = useRef<HTMLInputElement>(null);
  useEffect(() => loginRef.current?.focus(), []);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    const user = login.trim();
    const deviceName = name.trim();
    if (!user || !password || !deviceName) {
      setError(() => (tr: Translate) => tr('fillAllFields'));
      return;
    }
    setBusy(true);
    setError(null);
    const outcome = await linkWithPassword(api, serverBase, { user, password, deviceName });
    if (outcome.kind === 'linked') {
      onDone(outcome.cfg);
      return;
    }
    setError(() => (tr: Translate) => linkFailureText(outcome, tr));
    setBusy(false);
  };

  return (
    <form class="setup-tab" onSubmit={submit}>
      <h2>{t('setupTitle')}</h2>
      <p class="setup-tab__hint">{t('setupHint')}</p>
      <label class="field">
        <span>{t('login')}</span>
        <input
          ref={loginRef}
          class="input"
          name="login"
          autocomplete="username"
          value={login}
          onInput={(e) => setLogin((e.target as HTMLInputElement).value)}
        />
      </label>
      <label class="field">
        <span>{t('password')}</span>
        <input
          class="input"
          name="password"
          type="password"
          autocomplete="current-password"
          value={password}
          onInput={(e) => setPassword((e.target as HTMLInputElement).value)}
        />
      </label>
      <label class="field">
        <span>{t('deviceName')}</span>
        <input class="input" name="deviceName" value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
      </label>
      <div class="form-error" role="alert">
        {error?.(t)}
      </div>
      <button type="submit" class="btn primary" data-action="link" disabled={busy}>
        {busy ? t('connecting') : t('linkDevice')}
      </button>
    </form>
  );
}
