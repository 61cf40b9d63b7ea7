// The root's own screens: loading, the duplicate-window notice, a store that cannot be opened,
// the no-server notice and device set-up, and the reports of what the cashier was shown. The
// first three stand before the settings are read, so they are in Kazakh; each notice's button
// starts the interface again.
import { useEffect } from 'preact/hooks';
import { useTranslator } from '../foundation/i18n';
import { makeTranslator } from '../foundation/i18n';
import { useHideKeyboardOnMount } from '../foundation/input/OnScreenKeyboard';
import { reloadInterface } from '../foundation/platform/window';
import { DeviceSetupScreen } from '../server/link/DeviceSetupScreen';
import type { Route } from './routing';
import type { DeviceConfig } from '../server/api/records';

/** The no-server notice is reported once it has stood this long. */
export const NO_SERVER_REPORT_MS = 5_000;

const kazakh = makeTranslator('kk');

export function LoadingScreen() {
  return (
    <div class="loading-screen">
      <img src="/logo.png" width={56} height={56} alt="" />
      <div>{kazakh('loading')}</div>
    </div>
  );
}

export function DuplicateNotice() {
  return <div class="notice-screen notice-screen--dup">{kazakh('dupTab')}</div>;
}

/** Start-up cannot go on without its store: the store's message and a retry, never an endless loading screen. */
export function StoreErrorNotice({ message }: { message: string }) {
  return (
    <div class="notice-screen notice-screen--store-error">
      <p class="notice-screen__message">{message}</p>
      <button type="button" class="btn primary" onClick={() => reloadInterface()}>
        {kazakh('retry')}
      </button>
    </div>
  );
}

export function NoServerNotice() {
  const t = useTranslator();
  return (
    <div class="notice-screen notice-screen--no-server">
      <h1>{t('noServerTitle')}</h1>
      <p>{t('noServerHint')}</p>
      <button type="button" class="btn primary" onClick={() => reloadInterface()}>
        {t('retry')}
      </button>
    </div>
  );
}

/** The sale screen comes up with the on-screen keyboard hidden, whatever the screen before left open. */
export function KeyboardHiddenOnShow() {
  useHideKeyboardOnMount();
  return null;
}

export interface SetupRouteProps {
  revoked: boolean;
  serverBase: string;
  link(cfg: DeviceConfig): Promise<void>;
  onDemo(): void;
  toast(text: string, kind: 'error'): void;
}

/** Device set-up; after a revoked link, with the reason above it. */
export function SetupRoute({ revoked, serverBase, link, onDemo, toast }: SetupRouteProps) {
  const t = useTranslator();
  return (
    <>
      {revoked && <div class="standing-error">{t('revoked')}</div>}
      <DeviceSetupScreen
        serverBase={serverBase}
        onDone={(cfg) => void link(cfg).catch((e: unknown) => toast(e instanceof Error ? e.message : String(e), 'error'))}
        onDemo={onDemo}
      />
    </>
  );
}

/** Set-up after a revoked link is reported at once, the no-server notice once it has stood 5 s. */
export function useRouteReports(route: Route, revoked: boolean, report: { current(kind: string): void }): void {
  useEffect(() => {
    if (route === 'setup' && revoked) report.current('revoked');
    if (route !== 'noServer') return;
    const timer = setTimeout(() => report.current('no_server'), NO_SERVER_REPORT_MS);
    return () => clearTimeout(timer);
  }, [route, revoked, report]);
}
