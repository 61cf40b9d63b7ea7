// Every server request leaves through here: inside the desktop shell through its HTTP bridge,
// elsewhere the page's own fetch.
import { bridgeFetch } from '../../foundation/platform/http';
import type { BridgeFetchInit } from '../../foundation/platform/http';
import { isDesktop } from '../../foundation/platform/shell';

/** `transferTimeoutMs`: the native side's own limit on a request that moves no byte. */
export type FetchInit = RequestInit & { transferTimeoutMs?: number };
export type FetchLike = (url: string, init: FetchInit) => Promise<Response>;

export const platformFetch: FetchLike = (url, init) =>
  isDesktop()
    ? bridgeFetch(url, {
        method: init.method,
        headers: init.headers as BridgeFetchInit['headers'],
        body: typeof init.body === 'string' ? init.body : null,
        signal: init.signal ?? undefined,
        transferTimeoutMs: init.transferTimeoutMs,
      })
    : globalThis.fetch(url, init);
