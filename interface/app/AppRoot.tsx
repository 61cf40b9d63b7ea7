// The application root: page lock, start-up, routing between the screens, page-wide settings,
// the close guard, and the session handed to the sale screen.
import type { ComponentType } from 'preact';
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { LanguageProvider, makeTranslator } from '../foundation/i18n';
import type { Lang } from '../foundation/i18n';
import { isDesktop } from '../foundation/platform/shell';
import { isFullscreen, onCloseRequested, reloadInterface, setFullscreen } from '../foundation/platform/window';
import { markMoment } from '../foundation/platform/moments';
import { currentShopId, getLocalStore, setCurrentShop, storeFallbackReason } from '../foundation/store';
import { countHeldCarts, exitApp, isExiting } from '../foundation/ui/appExit';
import { Modal } from '../foundation/ui/Modal';
import { IconWarning } from '../foundation/ui/icons';
import { useToast } from '../foundation/ui/Toasts';
import { usePageAttributes } from '../foundation/ui/theme';
import { useLatest } from '../foundation/ui/useLatest';
import { OnScreenKeyboardProvider, useHideKeyboardOnMount } from '../foundation/input/OnScreenKeyboard';
import { fullscreenSetting, saveSettings } from '../foundation/values/settings';
import type { LocalSettings } from '../foundation/values/settings';
import { newUuid } from '../foundation/values/uuid';
import { CashierLoginScreen } from '../server/login/CashierLoginScreen';
import { CashierSession, RECHECK_INTERVAL_MS } from '../server/login/cashierSession';
import { clearCashierTokens } from '../server/login/cashierTokens';
import { DeviceApi } from '../server/api/deviceApi';
import type { CashierRecord, DeviceConfig } from '../server/api/deviceApi';
import { DEVICE_KEY, saveDeviceLink } from '../server/link/deviceLink';
import { DeviceSetupScreen } from '../server/link/DeviceSetupScreen';
import { leaveShop } from '../server/link/leaveShop';
import { onTerminalListChain, restoreTerminals } from '../payments/terminals';
import { publicBaseFor } from '../payments/qr/qrSettings';
import { SERVER_BASE } from '../server/api/serverBase';
import { publicBaseOf } from '../server/api/serverUrl';
import { fetchBootstrap } from '../server/shop/shopCopies';
import { ShopRefresh } from '../server/refresh/shopRefresh';
import type { ShopData } from '../server/refresh/shopRefresh';
import { createApiErrorHandler, parkOpenCart as parkCart } from '../server/sync/apiErrorHandler';
import { SyncEngine } from '../server/sync/syncEngine';
import { UNLINK_RETRY_LINKED_MS, UNLINK_RETRY_UNLINKED_MS } from '../server/link/unlinkQueue';
import { DemoApi } from '../server/demo/demoApi';
import { enterDemo, exitDemo, isDemoLink, isDemoMode } from '../server/demo/demoMode';
import { linkForMode, storeDemoCopies } from '../server/demo/demoStart';
import { loadStarterCatalog } from '../catalogue/starterCatalog';
import type { ReportTarget } from '../server/reports/reporter';
import { logoutWithUpdate, UpdateClient } from '../server/update/updateClient';
import { invoke } from '../foundation/platform/shell';
import { decideClose, holdOpenCart } from '../sale/checkout/closeGuard';
import { acquirePageLock } from './pageLock';
import type { PosHooksHolder, SaleScreenProps } from '../sale/posSession';
import { chooseRoute } from './routing';
import { runStartup } from './startup';
import { storeReceipt } from '../sale/checkout/storeReceipt';
import type { ReceiptLike } from '../sale/checkout/storeReceipt';
import { AppService } from './appService';
import { saleSessionOf, shopIdOf } from './appState';
import type { LoyaltyCard } from '../domain/saleRecords';
import type { CatalogItem } from '../foundation/values/catalogItem';
import { barcodeSuggest, makeItemEditor } from '../catalogue/items/itemEditor';
import { draftLedger } from '../catalogue/offline/draftLedger';
import { offlineCatalog } from '../catalogue/offline/itemRecords';
import { ItemQueues } from '../catalogue/offline/itemQueues';
import { OfflineItemLists } from '../catalogue/offline/offlineItemLists';
import { offlineItemQueue } from '../catalogue/offline/offlineQueue';

/** Subscribes to the close request of window "main"; the handler answers whether to let it close. */
export type ListenCloseRequested = (handler: () => Promise<boolean>) => () => void;

/** The desktop shell's close request; the window closes unless the handler answers false. */
export const shellCloseRequests: ListenCloseRequested = (handler) => {
  const stop = onCloseRequested(async (event) => {
    if (!(await handler())) event.preventDefault();
  });
  stop.catch((e: unknown) => console.error('[zoziz] close guard not installed', e instanceof Error ? e.message : e));
  return () => void stop.then((s) => s()).catch(() => undefined);
};

export interface AppRootProps {
  /** With `preload`, its code is fetched once the log-in screen is shown. */
  SaleScreen: ComponentType<SaleScreenProps> & { preload?: () => Promise<void> };
  /** The desktop shell's close request by default (none outside the shell). */
  listenCloseRequested?: ListenCloseRequested;
  /** Screen reports; none are sent until the report client is installed. */
  reportScreen?: (kind: string, detail?: string) => void;
  onDemo?: () => void;
  onExitDemo?: () => void;
  /** Where reports go: the linked register's server and token; null while unlinked and in demo mode. */
  onReportTarget?: (target: ReportTarget | null) => void;
  /** Demo mode: the switch in browser storage, read once per page. */
  demo?: boolean;
  serverBase?: string;
}

const pageStorage = () => globalThis.localStorage;
const demoSwitchOn = () => {
  try {
    return isDemoMode({ desktop: isDesktop(), storage: pageStorage() });
  } catch {
    return false;
  }
};

const kazakh = makeTranslator('kk');

function LoadingScreen() {
  return (
    <div class="loading-screen">
      <img src="/logo.png" width={56} height={56} alt="" />
      <div>{kazakh('loading')}</div>
    </div>
  );
}

/** The sale screen comes up with the on-screen keyboard hidden, whatever the screen before left open. */
function KeyboardHiddenOnShow() {
  useHideKeyboardOnMount();
  return null;
}

function rethrowAfter(note: (e: unknown) => void) {
  return (e: unknown): never => {
    note(e);
    throw e;
  };
}

export function AppRoot({
  SaleScreen,
  listenCloseRequested = isDesktop() ? shellCloseRequests : undefined,
  reportScreen: reportAnyScreen = () => undefined,
  onDemo = () => enterDemo(pageStorage(), reloadInterface),
  onExitDemo = () => exitDemo(pageStorage(), reloadInterface),
  demo = demoSwitchOn(),
  onReportTarget = () => undefined,
  serverBase = SERVER_BASE,
}: AppRootProps) {
  // Nothing is reported from demo mode.
  const reportScreen = useLatest(demo ? () => undefined : reportAnyScreen);
  const reportTarget = useLatest(onReportTarget);
  const toast = useToast();
  const [duplicate, setDuplicate] = useState(false);
  const [lockHeld, setLockHeld] = useState(false);
  // The client whose first bootstrap request has ended; until then no-server is not yet known.
  const [bootstrapTriedBy, setBootstrapTriedBy] = useState<DeviceApi | null>(null);
  const [heldWarn, setHeldWarn] = useState<number | null>(null);

  const hooks = useRef<PosHooksHolder>({ current: null }).current;
  const [app] = useState(
    () =>
      new AppService({
        startup: async () => {
          const getStore = async () => {
            const store = await getLocalStore();
            markMoment('store open');
            return store;
          };
          const s = await runStartup({ getStore, setCurrentShop });
          markMoment('startup read');
          // Only a browser falls back; the report says why its IndexedDB could not be used.
          const fallback = storeFallbackReason();
          if (fallback) reportScreen.current('store_fallback', fallback);
          return { s, link: await linkForMode(s.store, s.link, demo, { uuid: () => newUuid(), nowIso: () => new Date().toISOString() }) };
        },
        // A demo link serves only in demo mode: outside it the register is not linked.
        apiFor: (link) => (isDemoLink(link) ? (demo ? new DemoApi({ loadCatalog: loadStarterCatalog }) : null) : new DeviceApi(link)),
        leaveShop: (store) => leaveShop(store, { setCurrentShop, onTerminalChain: onTerminalListChain }),
        saveDeviceLink,
        forgetDeviceLink: (store) => store.delKV(DEVICE_KEY),
        saveSettings,
        clearCashierTokens,
        demo,
      }),
  );
  const [state, setState] = useState(app.state);
  useEffect(() => app.subscribe(setState), [app]);
  const { loading, storeError, link, revoked, bootstrap, copies, cashierList, lastLogins, cashier, settings, online, pendingCount } = state;
  const setOnline = useCallback((on: boolean) => app.dispatch({ kind: 'online', online: on }), [app]);

  const lang: Lang = settings?.lang === 'ru' ? 'ru' : 'kk';
  const t = useMemo(() => makeTranslator(lang), [lang]);
  const tRef = useRef(t);
  tRef.current = t;

  const api = app.api;
  useEffect(() => {
    reportTarget.current(link && !demo && !isDemoLink(link) ? { base: link.serverUrl, deviceToken: link.deviceToken } : null);
  }, [link, demo, reportTarget]);

  // --- page lock and start-up: asked for before the first frame is painted ---
  useLayoutEffect(() => {
    // The desktop's database opens while the lock is asked for: opening only reads, and makes what
    // an older database lacks; the start-up that follows the lock waits for the same opening.
    if (isDesktop()) getLocalStore().catch(() => undefined);
    let release = () => undefined as void;
    const start = () => {
      release = acquirePageLock({
        locks: (globalThis.navigator as Navigator | undefined)?.locks as never,
        now: () => performance.now(),
        setDuplicate: (on) => {
          setDuplicate(on);
          if (on) reportScreen.current('dup_tab');
        },
        proceed: () => {
          markMoment('lock');
          setLockHeld(true);
        },
        reportWait: (ms) => reportScreen.current('lock_wait', String(ms)),
        setTimer: (fn, ms) => setTimeout(fn, ms),
        clearTimer: (id) => clearTimeout(id as number),
      });
    };
    const onHide = () => release();
    const onShow = (e: PageTransitionEvent) => {
      if (e.persisted) start();
    };
    start();
    window.addEventListener('pagehide', onHide);
    window.addEventListener('pageshow', onShow);
    return () => {
      window.removeEventListener('pagehide', onHide);
      window.removeEventListener('pageshow', onShow);
      release();
    };
  }, [reportScreen]);

  // --- server failures and the forced transitions ---
  const parkOpenCart = useCallback(
    () => parkCart(hooks.current, (e) => console.error('[zoziz] holding the cart failed', e instanceof Error ? e.message : e)),
    [hooks],
  );

  // Background steps that fail say so in the console; those the cashier started, on the screen.
  const logFailure = (what: string) => (e: unknown) => console.error(`[zoziz] ${what}:`, e instanceof Error ? e.message : e);
  const showFailure = useCallback((e: unknown) => toast(e instanceof Error ? e.message : String(e), 'error'), [toast]);

  const handleApiError = useMemo(
    () =>
      createApiErrorHandler({
        setOnline,
        parkOpenCart,
        revoked: () => {
          if (!app.state.revoked) toast(tRef.current('revoked'), 'error');
          app.dispatch({ kind: 'revoked' });
        },
      }),
    [app, parkOpenCart, setOnline, toast],
  );

  // --- the server's copies and the queue: read through the store once start-up has opened it ---
  const refresh = useMemo(() => {
    const store = () => app.store!;
    return new ShopRefresh({
      api: () => app.api,
      store: {
        getKV: (k) => store().getKV(k),
        setKV: (k, v) => store().setKV(k, v),
        delKV: (k) => store().delKV(k),
        listUnsynced: () => store().listUnsynced() as never,
      },
      now: () => Date.now(),
      handleApiError,
      setOnline,
      onChange: (patch: Partial<ShopData>) => app.dispatch({ kind: 'shopData', patch }),
      demo,
    });
  }, [app, demo, handleApiError, setOnline]);

  // Started as soon as the lock is held, not a frame later.
  useLayoutEffect(() => {
    if (lockHeld && loading)
      void app.start((s) =>
        refresh.seed(s.catalog, { boot: s.bootstrap, clients: s.clients, cards: s.cards, keys: s.keys, cashierList: s.cashierList }),
      );
  }, [app, lockHeld, loading, refresh]);

  // --- the item queues: new items and item edits kept while the server is away, read per shop scope ---
  const [itemQueues] = useState(
    () =>
      new ItemQueues({
        store: {
          listRecords: (k) => app.store!.listRecords(k) as never,
          putRecord: (...a) => app.store!.putRecord(...a),
          deleteRecords: (k, u) => app.store!.deleteRecords(k, u),
          getKV: (k) => app.store!.getKV(k),
          setKV: (k, v) => app.store!.setKV(k, v),
        },
        now: () => Date.now(),
        uuid: () => newUuid(),
      }),
  );
  const [itemLists] = useState(() => new OfflineItemLists(itemQueues));
  const [queuedItems, setQueuedItems] = useState(itemLists.state);
  useEffect(() => itemLists.subscribe(setQueuedItems), [itemLists]);

  const sync = useMemo(() => {
    const store = () => app.store!;
    return new SyncEngine({
      drafts: draftLedger({
        queues: itemQueues,
        store: {
          listHeld: () => store().listHeld() as never,
          putHeld: (h) => store().putHeld(h),
          getKV: (k) => store().getKV(k),
          setKV: (k, v) => store().setKV(k, v),
          listUnsynced: () => store().listUnsynced() as never,
          putReceipt: (r) => store().putReceipt(r),
          listRecords: (k) => store().listRecords(k) as never,
          putRecord: (...a) => store().putRecord(...a),
        },
        now: () => Date.now(),
      }),
      itemsChanged: () => void itemLists.reload().catch(logFailure('item queues')),
      store: {
        putReceipt: (r) => store().putReceipt(r),
        listPendingReceipts: () => store().listPendingReceipts() as never,
        listUnsynced: () => store().listUnsynced() as never,
        listRecords: (k) => store().listRecords(k) as never,
        putRecord: (...a) => store().putRecord(...a),
        queueStats: () => store().queueStats(),
      },
      api: () => app.api,
      // The queue goes out only once the store is scoped to the shop of the current bootstrap.
      ready: () => {
        const shop = shopIdOf(app.state);
        return app.store !== null && shop !== null && currentShopId() === shop;
      },
      now: () => Date.now(),
      handleApiError,
      setOnline,
      onStats: (stats) => app.dispatch({ kind: 'pendingCount', count: stats.total }),
      refreshAfterReceipts: () => refresh.refreshAfterReceipts(),
      t: (key) => tRef.current(key),
      toast: (kind, key, params) => toast(tRef.current(key, params), kind),
    });
  }, [app, handleApiError, itemLists, itemQueues, refresh, setOnline, toast]);
  const syncNow = useCallback(() => sync.syncPass().catch(logFailure('sync pass')), [sync]);
  const requestSync = useCallback(() => void syncNow(), [syncNow]);

  const session = useMemo(
    () =>
      new CashierSession({
        store: {
          getKV: (k) => app.store!.getKV(k),
          setKV: (k, v) => app.store!.setKV(k, v),
          delKV: (k) => app.store!.delKV(k),
          putRecord: (...a) => app.store!.putRecord(...a),
          listRecords: (k) => app.store!.listRecords(k) as never,
          deleteRecords: (k, u) => app.store!.deleteRecords(k, u),
        },
        api: () => app.api,
        t: () => tRef.current,
        clock: { now: () => performance.now(), wallNow: () => Date.now() },
        nowIso: () => new Date().toISOString(),
        uuid: () => newUuid(),
        handleApiError,
        setOnline,
        currentCashier: () => app.cashier,
        signIn: (c) => app.dispatch({ kind: 'signedIn', cashier: c }),
        signOut: () => app.dispatch({ kind: 'signedOut' }),
        lastLoginsChanged: (map) => app.dispatch({ kind: 'lastLogins', map }),
        requestSync,
        toast: (kind, text) => toast(text, kind),
        parkOpenCart,
      }),
    [app, handleApiError, parkOpenCart, requestSync, setOnline, toast],
  );

  // --- the server client: bootstrap when it becomes available, the cashier list while nobody is in ---
  useEffect(() => {
    const store = app.store;
    if (!api || !store) return;
    fetchBootstrap(api, store, { demo, onError: handleApiError, setOnline })
      .then((boot) => {
        if (boot && app.api === api) app.dispatch({ kind: 'bootstrap', boot });
      })
      .catch(logFailure('bootstrap'))
      .finally(() => setBootstrapTriedBy(api));
  }, [app, api, demo, handleApiError, setOnline]);

  const reloadCashierList = useCallback(() => {
    const current = app.api;
    if (!current || !app.store) return;
    refresh
      .refreshCashierList()
      .then((list) => {
        if (list && app.api === current) app.dispatch({ kind: 'cashierList', list });
      })
      .catch(logFailure('cashier list'));
  }, [app, refresh]);

  const signedOut = cashier === null;
  useEffect(() => {
    if (signedOut && api && !loading) reloadCashierList();
  }, [signedOut, api, loading, reloadCashierList]);

  // --- demo mode: the starter catalogue, clients and cards, fetched once and kept in the demo store ---
  const demoCatalogEmpty = demo && copies !== null && copies.catalog.items.length === 0;
  useEffect(() => {
    const store = app.store;
    if (!demoCatalogEmpty || !(api instanceof DemoApi) || !store) return;
    storeDemoCopies(store, api, () => new Date().toISOString())
      .then((demoCopies) => app.dispatch({ kind: 'demoCopies', copies: demoCopies }))
      .catch(logFailure('demo catalogue'));
  }, [app, demoCatalogEmpty, api]);

  // --- current shop ---
  const shopId = shopIdOf(state);
  const firstShop = useRef(true);
  useEffect(() => {
    if (loading) return;
    const store = app.store;
    // Start-up has already set the shop it found; later changes are set here.
    // Queued items show only under the shop whose scope the store has.
    const readQueues = () => (shopId && store ? void itemLists.reload().catch(logFailure('item queues')) : undefined);
    itemLists.clear();
    if (firstShop.current) {
      firstShop.current = false;
      readQueues();
      if (shopId && store) restoreTerminals(store, shopId).catch(logFailure('parked terminals'));
      return;
    }
    setCurrentShop(shopId)
      .then(() => {
        readQueues();
        return shopId && store ? restoreTerminals(store, shopId) : undefined;
      })
      .catch(logFailure('current shop'));
  }, [app, itemLists, shopId, loading]);

  // --- the sync pass: at once and every 15 s, started again when the link or the shop changes ---
  useEffect(() => {
    if (loading || !api || revoked) return;
    sync.start();
    return () => sync.stop();
  }, [api, shopId, loading, revoked, sync]);

  // The pending badge before the first pass.
  useEffect(() => {
    if (loading || !app.store) return;
    app.store
      .queueStats()
      .then((s) => app.dispatch({ kind: 'pendingCount', count: s.total }))
      .catch(logFailure('queue count'));
  }, [app, loading, shopId]);

  // --- shop data: at log-in, then every 5 minutes while that cashier stays ---
  const cashierId = cashier ? cashier.id : null;
  useEffect(() => {
    if (loading || cashierId === null || !api || revoked) return;
    refresh.startLoop();
    return () => refresh.stopLoop();
  }, [cashierId, api, loading, revoked, refresh]);

  const loadCatalog = useCallback(() => refresh.refreshShopData(), [refresh]);
  const onRefreshCatalog = useCallback(async () => {
    const answer = await refresh.refreshShopData();
    await session.recheckCashier();
    return answer;
  }, [refresh, session]);

  // --- cashier re-check: every 60 s, on focus and when the page shows ---
  useEffect(() => {
    // A revoked link has nothing left to ask the server about this cashier.
    if (cashierId === null || !api || revoked) return;
    const recheck = () => void session.recheckCashier().catch(showFailure);
    const onVisible = () => {
      if (document.visibilityState === 'visible') recheck();
    };
    const timer = setInterval(recheck, RECHECK_INTERVAL_MS);
    window.addEventListener('focus', recheck);
    document.addEventListener('visibilitychange', onVisible);
    return () => {
      clearInterval(timer);
      window.removeEventListener('focus', recheck);
      document.removeEventListener('visibilitychange', onVisible);
    };
  }, [cashierId, api, revoked, session, showFailure]);

  // --- unlinks that did not reach the server ---
  useEffect(() => {
    const unlinks = app.unlinks;
    if (loading || !unlinks || demo) return;
    const retry = () => void unlinks.retry().catch(() => undefined);
    retry();
    const timer = setInterval(retry, link ? UNLINK_RETRY_LINKED_MS : UNLINK_RETRY_UNLINKED_MS);
    return () => clearInterval(timer);
  }, [app, link, loading, demo]);

  // --- updates: checked in the background from start, installed at log-out; none in demo mode ---
  const [updates] = useState(() =>
    isDesktop() && !demo
      ? new UpdateClient({ invoke, timers: { setTimeout: (f, ms) => setTimeout(f, ms), setInterval: (f, ms) => setInterval(f, ms) } })
      : null,
  );
  useEffect(() => updates?.startUpdateChecks(), [updates]);
  const onLogout = useCallback(() => {
    if (!updates) return session.logout();
    logoutWithUpdate({
      updates,
      // The log-out's own session event asks for the sync pass; until the sync engine answers
      // when one ends, there is nothing to wait for.
      syncPass: async () => undefined,
      requestSync: () => undefined,
      signOut: () => session.logout(),
      toast: (kind, text) => toast(text, kind),
      t: (key, params) => tRef.current(key, params),
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    }).catch(logFailure('log-out'));
  }, [session, toast, updates]);

  // --- the item dialogs: online first, the register's queues when the server is away ---
  const serverItems = copies?.catalog.items as CatalogItem[] | undefined;
  const soldItems = useMemo(
    () => (serverItems ? offlineCatalog(serverItems, queuedItems.drafts, queuedItems.edits) : []),
    [serverItems, queuedItems],
  );
  const soldItemsRef = useLatest(soldItems);
  const itemEditor = useMemo(() => {
    const api = () => app.api!;
    return makeItemEditor({
      server: {
        getItem: (id, c) => api().getItem(id, c),
        saveItem: (id, c, patch) => api().saveItem(id, c, patch),
        createItem: (c, item, clientUuid) => api().createItem(c, item, clientUuid),
        autoCode: (c) => api().autoCode(c),
        weightCode: (c) => api().weightCode(c),
      },
      online: () => app.state.online,
      withCashierProof: (call) => session.withCashierProof(call),
      isOfflineProofError: (e) => session.isOfflineProofError(e),
      queueOffline: offlineItemQueue({
        queues: itemQueues,
        lists: itemLists,
        catalogItems: () => soldItemsRef.current,
        t: (k) => tRef.current(k),
        token: (id) => (session.proof?.cashierId === id ? session.proof.auth.token : undefined),
      }),
      notFoundText: () => tRef.current('itemEditNotFound'),
      cashierId: () => app.cashier?.id ?? '',
      appendItem: (item) => app.dispatch({ kind: 'itemAdded', item }),
      refreshCatalog: () => void refresh.refreshShopData().catch(logFailure('catalogue')),
      timers: { set: (run, ms) => setTimeout(run, ms), clear: (h) => clearTimeout(h as number) },
    });
  }, [app, itemLists, itemQueues, refresh, session, soldItemsRef]);
  const suggestNames = useMemo(
    () => (demo ? undefined : barcodeSuggest({ barcodeSuggestions: (code) => app.api!.barcodeSuggestions(code) })),
    [app, demo],
  );

  // --- page-wide settings ---
  const look = settings ?? { theme: 'light' as const, fastMode: false, touch: false, fontScale: 100 };
  usePageAttributes(look);
  const wantFullscreen = settings ? fullscreenSetting(settings) : null;
  useEffect(() => {
    if (wantFullscreen === null || !isDesktop()) return;
    (async () => {
      if ((await isFullscreen()) !== wantFullscreen) await setFullscreen(wantFullscreen);
    })().catch(() => undefined);
  }, [wantFullscreen]);

  // Back online with an offline log-in: make it an online one.
  useEffect(() => {
    if (online && session.hasPendingOffline) session.promoteOfflineLogin().catch(logFailure('offline log-in'));
  }, [online, session]);

  const onReceipt = useCallback(
    async (receipt: ReceiptLike) => {
      await storeReceipt(receipt, {
        proof: session.proof,
        store: app.store!,
        bumpPending: () => app.dispatch({ kind: 'receiptQueued' }),
        cards: app.state.copies?.cards ?? [],
        cardsSaved: (cards) => app.dispatch({ kind: 'cardsSaved', cards: cards as LoyaltyCard[] }),
        requestSync,
      });
    },
    [app, session, requestSync],
  );

  // The settings screen shows its own failure text; the language switch has no screen of its own.
  const onSaveSettings = useCallback(
    async (next: LocalSettings) => {
      const outcome = await app.saveSettings(next);
      if (outcome.kind === 'saveFailed') throw new Error(outcome.message);
    },
    [app],
  );
  const setLang = useCallback(
    (next: Lang) => {
      if (!app.state.settings) return;
      void app.saveSettings({ ...app.state.settings, lang: next }).then((outcome) => {
        if (outcome.kind === 'saveFailed') toast(tRef.current('saveFailed', { msg: outcome.message }), 'error');
      });
    },
    [app, toast],
  );

  // --- close guard ---
  useEffect(() => {
    if (!listenCloseRequested) return;
    return listenCloseRequested(async () => {
      const decision = await decideClose({
        exiting: isExiting,
        paying: () => hooks.current?.paying() ?? false,
        hold: async () => {
          await hooks.current?.hold();
        },
        countHeld: countHeldCarts,
      });
      if (decision.kind === 'warn') setHeldWarn(decision.held);
      return decision.kind === 'close';
    });
  }, [listenCloseRequested, hooks]);

  // --- linking and unlinking ---
  const onDeviceLinked = useCallback((cfg: DeviceConfig) => app.linkDevice(cfg, session), [app, session]);
  const onUnlink = useCallback(() => app.unlink(session), [app, session]);

  // --- routing ---
  const route = chooseRoute({
    duplicate,
    storeError: storeError !== null,
    loading,
    linked: link !== null,
    revoked,
    hasBootstrap: bootstrap !== null,
    bootstrapLoading: api !== null && bootstrapTriedBy !== api,
    hasApi: api !== null,
    hasCashier: cashier !== null,
  });

  useEffect(() => {
    markMoment(`screen ${route}`);
    if (route === 'login') SaleScreen.preload?.().catch(logFailure('sale screen code'));
  }, [route, SaleScreen]);
  // While the PIN is typed, the catalogue's index is built for the sale screen (its code comes
  // with the sale screen's); a register back at set-up lets it go.
  const indexAhead = useRef(false);
  useEffect(() => {
    if (route === 'login' && soldItems.length > 0) {
      indexAhead.current = true;
      import('../sale/screen/sharedCatalogIndex').then((m) => m.sharedCatalogIndex(soldItems), logFailure('catalogue index'));
    } else if (route === 'setup' && indexAhead.current) {
      indexAhead.current = false;
      import('../sale/screen/sharedCatalogIndex').then((m) => m.dropSharedCatalogIndex(), logFailure('catalogue index'));
    }
  }, [route, soldItems]);

  useEffect(() => {
    if (route === 'setup' && revoked) reportScreen.current('revoked');
    if (route !== 'noServer') return;
    const timer = setTimeout(() => reportScreen.current('no_server'), 5_000);
    return () => clearTimeout(timer);
  }, [route, revoked, reportScreen]);

  if (route === 'duplicate') return <div class="notice-screen notice-screen--dup">{kazakh('dupTab')}</div>;
  if (route === 'storeError')
    return (
      <div class="notice-screen notice-screen--store-error">
        <p class="notice-screen__message">{storeError}</p>
        <button type="button" class="btn primary" onClick={() => reloadInterface()}>
          {kazakh('retry')}
        </button>
      </div>
    );
  if (route === 'loading' || !settings) return <LoadingScreen />;

  let screen;
  if (route === 'setup') {
    screen = (
      <>
        {revoked && <div class="standing-error">{t('revoked')}</div>}
        <DeviceSetupScreen serverBase={serverBase} onDone={(cfg) => void onDeviceLinked(cfg).catch(showFailure)} onDemo={onDemo} />
      </>
    );
  } else if (route === 'noServer') {
    screen = (
      <div class="notice-screen notice-screen--no-server">
        <h1>{t('noServerTitle')}</h1>
        <p>{t('noServerHint')}</p>
        <button type="button" class="btn primary" onClick={() => reloadInterface()}>
          {t('retry')}
        </button>
      </div>
    );
  } else if (route === 'login') {
    const qrApi = api!;
    screen = (
      <CashierLoginScreen
        boot={bootstrap!}
        online={online}
        cashiers={cashierList}
        lastLogins={lastLogins}
        pendingCount={pendingCount}
        demo={demo}
        onExitDemo={onExitDemo}
        onRefresh={reloadCashierList}
        onPin={(id, pin, takeover) => session.onPin(id, pin, takeover)}
        qr={demo ? undefined : {
          // A revoked link or a lost connection met while polling ends up where any other call's would.
          start: () => qrApi.qrStart().catch(rethrowAfter(handleApiError)),
          poll: (ticket, takeover) => qrApi.qrPoll(ticket.id, ticket.poll, takeover).catch(rethrowAfter(handleApiError)),
          onOk: (r) => {
            if (r.cashier && typeof (r.cashier as CashierRecord).id === 'string')
              session.finishQrLogin(r.cashier as CashierRecord, r.cashierToken).catch(showFailure);
          },
          publicBase: publicBaseOf(qrApi.cfg.serverUrl),
        }}
      />
    );
  } else {
    const served = saleSessionOf(state, { api: api!, publicBase: publicBaseFor(api!.cfg.serverUrl, demo), demo })!;
    const pos = { ...served, items: soldItems, localIds: queuedItems.localIds };
    screen = (
      <>
        <KeyboardHiddenOnShow key={cashier!.id} />
        <SaleScreen
          key={cashier!.id}
          session={pos}
          locked={false}
          hooks={hooks}
          onLogout={onLogout}
          onReceipt={onReceipt}
          onSync={syncNow}
          loadCatalog={loadCatalog}
          onRefreshCatalog={onRefreshCatalog}
          onSaveSettings={onSaveSettings}
          onUnlink={onUnlink}
          verifyAdmin={(pin, purpose) => session.verifyAdmin(pin, purpose)}
          redeemCode={(code) => session.redeemCode(code)}
          onDemo={demo ? onExitDemo : onDemo}
          itemEditor={itemEditor}
          barcodeSuggest={suggestNames}
        />
      </>
    );
  }

  return (
    <LanguageProvider lang={lang} setLang={setLang}>
      <OnScreenKeyboardProvider enabled={settings.touch} auto={settings.touch}>
        {screen}
        {heldWarn !== null && (
          <Modal
            title={t('heldWarnTitle')}
            width={520}
            onClose={() => setHeldWarn(null)}
            footer={
              <>
                <button type="button" class="btn lg" onClick={() => setHeldWarn(null)}>
                  {t('stay')}
                </button>
                <button
                  type="button"
                  class="btn lg danger"
                  onClick={() =>
                    void holdOpenCart({ hold: async () => void (await hooks.current?.hold()) }).then((held) => (held ? exitApp() : undefined))
                  }
                >
                  {t('closeAnyway')}
                </button>
              </>
            }
          >
            <div class="held-warn">
              <IconWarning />
              <span>{t('heldWarnClose', { n: heldWarn })}</span>
            </div>
          </Modal>
        )}
      </OnScreenKeyboardProvider>
    </LanguageProvider>
  );
}
