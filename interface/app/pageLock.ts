// Only one copy of the interface works on the register's data: an exclusive browser lock for the
// page. A copy that waits longer than 2 s shows the duplicate-window notice until it gets the lock.

export const PAGE_LOCK_NAME = 'orvanta-zoziz';
export const DUPLICATE_AFTER_MS = 2_000;
export const REPORT_WAIT_OVER_MS = 1_000;

interface LockManagerLike {
  request(name: string, options: { mode?: 'exclusive'; signal?: AbortSignal }, cb: () => Promise<void>): Promise<unknown>;
}

export interface PageLockDeps {
  locks: LockManagerLike | undefined;
  now(): number;
  setDuplicate(on: boolean): void;
  /** Start-up may go on; called once per acquisition (and when no lock is possible). */
  proceed(): void;
  reportWait(ms: number): void;
  setTimer(fn: () => void, ms: number): unknown;
  clearTimer(id: unknown): void;
}

/** Starts one acquisition; answers the release (page hidden for good). */
export function acquirePageLock(d: PageLockDeps): () => void {
  if (!d.locks) {
    d.proceed();
    return () => undefined;
  }
  const started = d.now();
  const timer = d.setTimer(() => d.setDuplicate(true), DUPLICATE_AFTER_MS);
  const abort = new AbortController();
  let release: (() => void) | null = null;
  const held = new Promise<void>((resolve) => (release = resolve));
  d.locks
    .request(PAGE_LOCK_NAME, { mode: 'exclusive', signal: abort.signal }, () => {
      d.clearTimer(timer);
      const waited = Math.round(d.now() - started);
      if (waited > REPORT_WAIT_OVER_MS) d.reportWait(waited);
      d.setDuplicate(false);
      d.proceed();
      return held;
    })
    .catch((e: unknown) => {
      if (e instanceof DOMException && e.name === 'AbortError') return;
      d.clearTimer(timer);
      d.setDuplicate(false);
      d.proceed();
    });
  return () => {
    d.clearTimer(timer);
    abort.abort();
    release?.();
  };
}

/**
 * The lock for the page's life: given up when the page is hidden for good, asked for again when
 * the page is shown from the back-forward cache. Answers the stop.
 */
export function holdPageLock(win: Pick<Window, 'addEventListener' | 'removeEventListener'>, acquire: () => () => void): () => void {
  let release = acquire();
  const onHide = () => release();
  const onShow = (e: PageTransitionEvent) => {
    if (e.persisted) release = acquire();
  };
  win.addEventListener('pagehide', onHide);
  win.addEventListener('pageshow', onShow);
  return () => {
    win.removeEventListener('pagehide', onHide);
    win.removeEventListener('pageshow', onShow);
    release();
  };
}
