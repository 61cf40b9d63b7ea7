// The application state's I/O: start-up, linking, unlinking and saving the settings. It holds the
// state (the component renders it), the store start-up opened and the server client of the
// current link; every change goes through the state module's events.
import type { ShopScopedStore } from '../foundation/store';
import type { LocalSettings } from '../foundation/values/settings';
import type { DeviceApi } from '../server/api/deviceApi';
import { UnlinkQueue } from '../server/link/unlinkQueue';
import { appReducer, initialAppState, type AppEvent, type AppState } from './appState';
import type { StartupState } from './startup';
import type { CashierRecord, DeviceConfig } from '../server/api/records';
import { messageOf } from './logFailure';

/** What a settings write came to; only screens turn it into a text. */
export type SaveOutcome = { kind: 'saved' } | { kind: 'saveFailed'; message: string };

/** The cashier session's part in leaving a shop. */
export interface ShopSession {
  /** Signs the cashier out once every session event already started has been written. */
  endWithShop(): Promise<void>;
}

export interface AppServiceDeps {
  /** Runs start-up and answers the link to use in this mode. */
  startup(): Promise<{ s: StartupState; link: DeviceConfig | null }>;
  /** The server client for a link; null where the link does not serve (a demo link outside demo mode). */
  apiFor(link: DeviceConfig): DeviceApi | null;
  leaveShop(store: ShopScopedStore): Promise<void>;
  saveDeviceLink(store: ShopScopedStore, cfg: DeviceConfig): Promise<unknown>;
  forgetDeviceLink(store: ShopScopedStore): Promise<void>;
  saveSettings(store: ShopScopedStore, settings: LocalSettings): Promise<void>;
  clearCashierTokens(): void;
  /** The queue of unlinks the server has not heard about yet. */
  unlinkQueue?(store: ShopScopedStore): Pick<UnlinkQueue, 'queue' | 'retry'>;
  demo: boolean;
}

export class AppService {
  private current: AppState = initialAppState;
  private readonly listeners = new Set<(s: AppState) => void>();
  private apiMemo: { link: DeviceConfig | null; api: DeviceApi | null } = { link: null, api: null };
  store: ShopScopedStore | null = null;
  unlinks: Pick<UnlinkQueue, 'queue' | 'retry'> | null = null;

  constructor(private readonly deps: AppServiceDeps) {}

  get state(): AppState {
    return this.current;
  }

  get cashier(): CashierRecord | null {
    return this.current.cashier;
  }

  /** The client of the current link; the same object for as long as the link stays. */
  get api(): DeviceApi | null {
    const { link } = this.current;
    if (this.apiMemo.link !== link) this.apiMemo = { link, api: link ? this.deps.apiFor(link) : null };
    return this.apiMemo.api;
  }

  subscribe(listener: (s: AppState) => void): () => void {
    this.listeners.add(listener);
    listener(this.current);
    return () => void this.listeners.delete(listener);
  }

  dispatch(event: AppEvent): void {
    const next = appReducer(this.current, event);
    if (next === this.current) return;
    this.current = next;
    for (const l of this.listeners) {
      // A listener that dispatched has had every listener told the newer state already.
      if (this.current !== next) return;
      l(next);
    }
  }

  /** `seed` takes the copies start-up read before anything renders them. */
  async start(seed: (s: StartupState) => void = () => undefined): Promise<void> {
    this.dispatch({ kind: 'startRequested' });
    let started;
    try {
      started = await this.deps.startup();
    } catch (e) {
      // Start-up cannot go on without its store; say why instead of loading for ever.
      const message = messageOf(e);
      console.error('[zoziz] start-up failed:', message);
      this.dispatch({ kind: 'startFailed', message });
      return;
    }
    const { s, link } = started;
    this.store = s.store;
    this.unlinks = this.deps.unlinkQueue ? this.deps.unlinkQueue(s.store) : new UnlinkQueue(s.store);
    seed(s);
    this.dispatch({
      kind: 'started',
      link,
      bootstrap: s.bootstrap,
      copies: { catalog: s.catalog, clients: s.clients, cards: s.cards, keys: s.keys },
      cashierList: s.cashierList,
      lastLogins: s.lastLogins,
      settings: s.settings,
    });
  }

  /**
   * The cashier (a link revoked under them, or an offline log-in waiting to go online) is out
   * and their events written before the old shop's scope goes, so none lands in the next shop.
   */
  private async leaveShop(store: ShopScopedStore, session: ShopSession): Promise<void> {
    await session.endWithShop();
    await this.deps.leaveShop(store);
    this.deps.clearCashierTokens();
    this.dispatch({ kind: 'shopLeft' });
  }

  async linkDevice(cfg: DeviceConfig, session: ShopSession): Promise<void> {
    const store = this.store;
    if (!store) return;
    await this.leaveShop(store, session);
    // When the seal fails the new link still serves this run; the stored one stays as it was.
    await this.deps.saveDeviceLink(store, cfg);
    this.dispatch({ kind: 'linked', link: cfg });
  }

  async unlink(session: ShopSession): Promise<void> {
    const store = this.store;
    if (!store) return;
    const current = this.api?.cfg;
    if (current && !this.deps.demo) await this.unlinks?.queue(current).catch(() => undefined);
    await this.deps.forgetDeviceLink(store);
    await this.leaveShop(store, session);
    this.dispatch({ kind: 'unlinked' });
  }

  /** The settings apply once they are stored; a failed write keeps the ones in use. */
  async saveSettings(next: LocalSettings): Promise<SaveOutcome> {
    const store = this.store;
    if (!store) return { kind: 'saveFailed', message: 'no store' };
    try {
      await this.deps.saveSettings(store, next);
    } catch (e) {
      return { kind: 'saveFailed', message: messageOf(e) };
    }
    this.dispatch({ kind: 'settingsSaved', settings: next });
    return { kind: 'saved' };
  }
}
