// fetch over the shell's HTTP bridge: the request goes out from the native side (no CORS, the
// system's certificate store) and comes back as a standard Response whose body streams.
import type { HttpClientConfig, HttpHead } from './commands';
import { invoke } from './shell';

export interface BridgeFetchInit {
  method?: string;
  headers?: Record<string, string> | [string, string][];
  body?: string | Uint8Array | null;
  signal?: AbortSignal;
  /** Payment terminals on the shop's network: skips only the certificate's host-name check. */
  danger?: { acceptInvalidHostnames: boolean };
  /** The native side fails the request when no byte moves for this long (head and body alike). */
  transferTimeoutMs?: number;
  /**
   * Payment terminals over HTTPS: `expect` requires the server's key (SHA-256 of its SPKI, base64)
   * before anything is sent; `record` is for calls without secrets and reports the key seen
   * (`peerKeyOf`). Chain and name checks are relaxed only with a pin and only for LAN IP literals.
   */
  pin?: { expect: string } | { record: true };
}

const peerKeys = new WeakMap<Response, string>();

/** The server key the bridge reported for a pinned HTTPS request, if any. */
export function peerKeyOf(response: Response): string | undefined {
  return peerKeys.get(response);
}

const NULL_BODY_STATUS = new Set([101, 103, 204, 205, 304]);

function abortError(signal: AbortSignal | undefined): unknown {
  const reason = signal?.reason;
  return reason !== undefined ? reason : new DOMException('The operation was aborted.', 'AbortError');
}

function headerPairs(headers: BridgeFetchInit['headers']): [string, string][] {
  if (!headers) return [];
  if (Array.isArray(headers)) return headers.map(([n, v]) => [String(n), String(v)]);
  return Object.entries(headers).map(([n, v]) => [n, String(v)]);
}

function bodyBytes(body: BridgeFetchInit['body']): number[] | null {
  if (body === undefined || body === null) return null;
  const bytes = typeof body === 'string' ? new TextEncoder().encode(body) : body;
  return Array.from(bytes);
}

function toBytes(piece: unknown): Uint8Array {
  if (piece instanceof Uint8Array) return piece;
  if (Array.isArray(piece)) return Uint8Array.from(piece as number[]);
  throw new Error('unexpected body piece from the HTTP bridge');
}

export async function bridgeFetch(url: string, init: BridgeFetchInit = {}): Promise<Response> {
  const { signal } = init;
  if (signal?.aborted) throw abortError(signal);
  const clientConfig: HttpClientConfig = {
    method: (init.method ?? 'GET').toUpperCase(),
    url,
    headers: headerPairs(init.headers),
    data: bodyBytes(init.body),
  };
  if (init.danger) clientConfig.danger = init.danger;
  if (init.transferTimeoutMs !== undefined) clientConfig.connectTimeout = Math.max(1, Math.ceil(init.transferTimeoutMs));
  if (init.pin) clientConfig.pin = init.pin;
  const rid = await invoke('plugin:http|fetch', { clientConfig });

  let bodyRid: number | null = null;
  let done = false;
  // An abort fails the pending step at once, as the page's own fetch does: the native side is told
  // to cancel, but the page never waits for it to confirm.
  let rejectAborted: (e: unknown) => void = () => {};
  const aborted = new Promise<never>((_, reject) => (rejectAborted = reject));
  aborted.catch(() => {});
  const onAbort = () => {
    if (done) return;
    rejectAborted(abortError(signal));
    if (bodyRid !== null) void invoke('plugin:http|fetch_cancel_body', { rid: bodyRid }).catch(() => {});
    else void invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
  };
  if (signal) {
    if (signal.aborted) {
      onAbort();
      throw abortError(signal);
    }
    signal.addEventListener('abort', onAbort, { once: true });
  }

  let head: HttpHead;
  try {
    const sent = invoke('plugin:http|fetch_send', { rid });
    // A head that comes after the abort still holds the request on the native side until read.
    sent.then(
      (h) => {
        if (signal?.aborted) void invoke('plugin:http|fetch_cancel_body', { rid: h.rid }).catch(() => {});
      },
      () => {},
    );
    head = await Promise.race([sent, aborted]);
  } catch (e) {
    signal?.removeEventListener('abort', onAbort);
    throw signal?.aborted ? abortError(signal) : e;
  }
  bodyRid = head.rid;
  const finish = () => {
    done = true;
    signal?.removeEventListener('abort', onAbort);
  };

  const readRid = head.rid;
  const stream = new ReadableStream<Uint8Array>({
    async pull(controller) {
      try {
        const piece = toBytes(await Promise.race([invoke('plugin:http|fetch_read_body', { rid: readRid }), aborted]));
        const flag = piece[piece.length - 1];
        if (flag === 1 || piece.length === 0) {
          finish();
          controller.close();
          return;
        }
        controller.enqueue(piece.subarray(0, piece.length - 1));
      } catch (e) {
        finish();
        controller.error(signal?.aborted ? abortError(signal) : e);
      }
    },
    cancel() {
      if (done) return;
      finish();
      void invoke('plugin:http|fetch_cancel_body', { rid: readRid }).catch(() => {});
    },
  });

  const nullBody = NULL_BODY_STATUS.has(head.status) || (init.method ?? 'GET').toUpperCase() === 'HEAD';
  if (nullBody) {
    // Nothing to read, but the native side still holds the request until its end is read.
    void invoke('plugin:http|fetch_cancel_body', { rid: readRid }).catch(() => {});
    finish();
  }
  const response = new Response(nullBody ? null : stream, {
    status: head.status,
    statusText: head.statusText,
    headers: head.headers,
  });
  Object.defineProperty(response, 'url', { value: head.url });
  if (typeof head.pin === 'string') peerKeys.set(response, head.pin);
  return response;
}
