// The page lock as the root holds it: whether another window has the register's data (the
// duplicate notice shows, and is reported) and whether start-up may go on.
import { useLayoutEffect, useState } from 'preact/hooks';
import { isDesktop } from '../foundation/platform/shell';
import { getLocalStore } from '../foundation/store';
import { markMoment } from '../foundation/platform/moments';
import { acquirePageLock, holdPageLock } from './pageLock';

interface LockManagerLike {
  request(name: string, options: { mode?: 'exclusive'; signal?: AbortSignal }, cb: () => Promise<void>): Promise<unknown>;
}

export function usePageLock(report: { current(kind: string, detail?: string): void }): { duplicate: boolean; held: boolean } {
  const [duplicate, setDuplicate] = useState(false);
  const [held, setHeld] = useState(false);
  // Asked for before the first frame is painted.
  useLayoutEffect(() => {
    // The desktop's database opens while the lock is asked for: opening only reads, and makes what
    // an older database lacks; the start-up that follows the lock waits for the same opening.
    if (isDesktop()) getLocalStore().catch(() => undefined);
    return holdPageLock(window, () =>
      acquirePageLock({
        locks: pageLocks(),
        now: () => performance.now(),
        setDuplicate: (on) => {
          setDuplicate(on);
          if (on) report.current('dup_tab');
        },
        proceed: () => {
          markMoment('lock');
          setHeld(true);
        },
        reportWait: (ms) => report.current('lock_wait', String(ms)),
        setTimer: (fn, ms) => setTimeout(fn, ms),
        clearTimer: (id) => clearTimeout(id as number),
      }),
    );
  }, [report]);
  return { duplicate, held };
}

/** The browser's lock manager; none in an engine without one. */
function pageLocks(): LockManagerLike | undefined {
  return globalThis.navigator?.locks;
}
