// The browser build's parts in a real engine: the store cases on IndexedDB and localStorage, and
// the camera scanner over the engine's (fake) camera. Driven by browser.browser.test.ts.
import { render } from 'preact';
import '../../assets/styles/index.css';
import { CameraScanner } from '../../foundation/camera/CameraScanner';
import { loadDecoderLibrary } from '../../foundation/camera/decoderLibrary';
import { IdbStore } from '../../foundation/store/idbStore';
import { LocalStorageStore } from '../../foundation/store/localStorageStore';
import { NOW, STORE_CASES, type Backend } from '../storeContract/storeCases';
import { ApiError } from '../../server/api/apiError';
import { requestJson } from '../../server/api/transport';

let fresh = 0;
const backends: Record<string, () => Backend> = {
  idb: () => {
    const prefix = `case-${++fresh}-${Math.random().toString(36).slice(2)}`;
    return { open: () => IdbStore.open({ prefix, factory: indexedDB, storage: localStorage, locks: navigator.locks, page: window, clock: () => NOW }) };
  },
  localStorage: () => {
    const prefix = `case-${++fresh}-${Math.random().toString(36).slice(2)}`;
    return { open: () => LocalStorageStore.open({ storage: localStorage, prefix, clock: () => NOW }) };
  },
};

const page = {
  ready: true,
  codes: [] as string[],
  closed: 0,
  /** Runs one shared store case; answers the failure text, or null. */
  async runCase(name: string, backend: string): Promise<string | null> {
    const c = STORE_CASES.find((x) => x.name === name);
    if (!c) return `no case "${name}"`;
    try {
      await c.run(backends[backend]());
      return null;
    } catch (e) {
      return e instanceof Error ? e.message : String(e);
    }
  },
  /** One JSON request through the transport the page uses outside the shell. */
  async request(url: string): Promise<{ value: unknown } | { status: number; message: string; offline: boolean }> {
    try {
      return { value: await requestJson(url, { timeoutMs: 5_000 }) };
    } catch (e) {
      if (e instanceof ApiError) return { status: e.status, message: e.message, offline: e.offline };
      throw e;
    }
  },
  /** Loads the decoding library once, so that a preview later pays only for its own start. */
  async loadDecoder(): Promise<void> {
    await loadDecoderLibrary();
  },
  showCamera(on: boolean): void {
    const root = document.getElementById('root')!;
    render(
      on ? (
        <div class="cart-area" style={{ position: 'relative', height: '400px' }}>
          <CameraScanner onCode={(code) => page.codes.push(code)} onClose={() => (page.closed += 1)} />
        </div>
      ) : null,
      root,
    );
  },
};

declare global {
  interface Window {
    __browser: typeof page;
  }
}
window.__browser = page;
