// The update client: asks the shell to prepare an update (the register's timers ask 60 s after
// start, then every 240 minutes) and installs a prepared one when a cashier logs out. Nothing of
// it is shown to the cashier but the log-out toasts.
import { scrubReportText } from '../reports/scrub';

export const FIRST_CHECK_MS = 60_000;
export const CHECK_INTERVAL_MS = 240 * 60_000;
export const LOGOUT_SYNC_WAIT_MS = 15_000;

export interface UpdateClientDeps {
  invoke(name: 'update_prepare' | 'update_install'): Promise<unknown>;
  log?(message: string, error: unknown): void;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export class UpdateClient {
  private version: string | null = null;
  private readonly log: (message: string, error: unknown) => void;

  constructor(private readonly deps: UpdateClientDeps) {
    // The shell's message may name the download address: the log gets it without its query.
    this.log = deps.log ?? ((message, e) => console.error(`[zoziz] ${message}`, scrubReportText(errorText(e))));
  }

  /** One check: the answer replaces the remembered version; a failure keeps it. */
  async check(): Promise<void> {
    try {
      const answer = await this.deps.invoke('update_prepare');
      this.version = typeof answer === 'string' && answer !== '' ? answer : null;
    } catch (e) {
      this.log('update check failed', e);
    }
  }

  pendingUpdateVersion(): string | null {
    return this.version;
  }

  /** null when nothing was installed or the shell had nothing prepared; the failure's text otherwise. */
  async installUpdate(): Promise<string | null> {
    if (this.version === null) return null;
    try {
      const answer = await this.deps.invoke('update_install');
      // The shell lost its prepared update (it restarted meanwhile): nothing left to install.
      if (answer === false) this.version = null;
      return null;
    } catch (e) {
      this.log('update install failed', e);
      return errorText(e);
    }
  }
}

export interface LogoutDeps {
  updates: Pick<UpdateClient, 'pendingUpdateVersion' | 'installUpdate'>;
  /** One sync pass, resolved when it ends. */
  syncPass(): Promise<unknown>;
  requestSync(): void;
  signOut(): void | Promise<void>;
  toast(kind: 'info' | 'error', text: string): void;
  t(key: 'updateInstalling' | 'updateFailed', params: Record<string, string>): string;
  sleep(ms: number): Promise<void>;
}

/** Log-out: with a prepared update, the queue gets its chance (at most 15 s), then the install. */
export async function logoutWithUpdate(deps: LogoutDeps): Promise<void> {
  const v = deps.updates.pendingUpdateVersion();
  if (v === null) {
    deps.requestSync();
    await deps.signOut();
    return;
  }
  deps.toast('info', deps.t('updateInstalling', { v }));
  await Promise.race([deps.syncPass().catch(() => undefined), deps.sleep(LOGOUT_SYNC_WAIT_MS)]);
  await deps.signOut();
  const failure = await deps.updates.installUpdate();
  if (failure !== null) deps.toast('error', deps.t('updateFailed', { v, msg: failure }));
}
