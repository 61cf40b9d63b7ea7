// Window "main": the built-in window commands the interface uses and its close request.
import { invoke, listen } from './shell';

export const MAIN_WINDOW = 'main';
export const CLOSE_REQUESTED = 'close-requested';

/** Leaves the program: the window is destroyed and the process ends with 0. */
export function destroyWindow(): Promise<void> {
  return invoke('plugin:window|destroy', { label: MAIN_WINDOW });
}

export function minimizeWindow(): Promise<void> {
  return invoke('plugin:window|minimize', { label: MAIN_WINDOW });
}

export function isFullscreen(): Promise<boolean> {
  return invoke('plugin:window|is_fullscreen', { label: MAIN_WINDOW });
}

export function setFullscreen(value: boolean): Promise<void> {
  return invoke('plugin:window|set_fullscreen', { label: MAIN_WINDOW, value });
}

export interface CloseRequest {
  /** Keeps the window open. */
  preventDefault(): void;
  readonly defaultPrevented: boolean;
}

type CloseHandler = (event: CloseRequest) => void | Promise<void>;
const closeHandlers = new Set<CloseHandler>();
let shellListener: Promise<() => Promise<void>> | null = null;

async function onShellCloseRequest(): Promise<void> {
  let prevented = false;
  const event: CloseRequest = {
    preventDefault: () => {
      prevented = true;
    },
    get defaultPrevented() {
      return prevented;
    },
  };
  for (const handler of [...closeHandlers]) {
    try {
      await handler(event);
    } catch (e) {
      // A failing guard must not trap the cashier in the window.
      console.error('[zoziz] close guard', e);
    }
  }
  if (!prevented) await destroyWindow();
}

/**
 * Listens to the close request of window "main". All handlers run in order (each awaited); when
 * none refused, the library destroys the window. Resolves with the function that stops
 * listening; with no listener left the shell closes the window itself.
 */
export async function onCloseRequested(handler: CloseHandler): Promise<() => Promise<void>> {
  closeHandlers.add(handler);
  if (!shellListener) {
    shellListener = listen(CLOSE_REQUESTED, () => void onShellCloseRequest());
    shellListener.catch(() => {
      shellListener = null;
    });
  }
  await shellListener;
  return async () => {
    closeHandlers.delete(handler);
    if (closeHandlers.size === 0 && shellListener) {
      const stop = shellListener;
      shellListener = null;
      await (
        await stop
      )();
    }
  };
}

/** Starts the interface afresh (the shell refuses only the engine's own reload keys and menu). */
export function reloadInterface(): void {
  location.reload();
}
