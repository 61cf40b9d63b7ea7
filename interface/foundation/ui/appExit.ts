// Leaving the register: exit and the held-carts count the exit confirmation shows.
import { isDesktop } from '../platform/shell';
import { destroyWindow } from '../platform/window';
import { getLocalStore } from '../store';

const CABINET_PAGE = '/dashboard/main';

let exiting = false;

/** True once exitApp has begun; the window-close guard then lets the window go without asking. */
export function isExiting(): boolean {
  return exiting;
}

export async function exitApp(): Promise<void> {
  exiting = true;
  if (!isDesktop()) {
    globalThis.location?.assign(CABINET_PAGE);
    return;
  }
  try {
    await destroyWindow();
  } catch (e) {
    console.error('[exit] window destroy failed', e);
  }
}

/** Held carts in the local store; 0 when the store cannot be read. */
export async function countHeldCarts(): Promise<number> {
  try {
    const store = await getLocalStore();
    return (await store.listHeld()).length;
  } catch {
    return 0;
  }
}
