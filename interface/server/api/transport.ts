// One JSON request with a time-out on the answer's head, a limit on a silent body, and the fixed
// error mapping.
import { platformFetch } from './platformFetch';
import type { FetchInit, FetchLike } from './platformFetch';
import { ApiError, BAD_RESPONSE, OFFLINE_MESSAGE, badResponseMessage, errorFromResponse } from './apiError';
import { isSafeServerUrl } from './serverUrl';

export { platformFetch };
export type { FetchLike };
export type ShapeCheck = (value: unknown) => boolean;

export const DEFAULT_TIMEOUT_MS = 12_000;
/** A body that delivers nothing for this long has stalled: the call fails as a time-out. */
export const BODY_STALL_MS = 12_000;
export const INSECURE_URL = 'INSECURE_URL';

export interface JsonRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  timeoutMs?: number;
  /** How long the body may deliver nothing; BODY_STALL_MS by default. */
  bodyStallMs?: number;
  /** The transport; the platform's by default. */
  fetch?: FetchLike;
}

/** "pos-terminal/bootstrap" for ".../api/pos-terminal/bootstrap?x=1". */
export function pathLabel(url: string): string {
  let path: string;
  try {
    path = new URL(url).pathname;
  } catch {
    path = url.split('?')[0];
  }
  const at = path.lastIndexOf('/api/');
  return at >= 0 ? path.slice(at + 5) : path.replace(/^\//, '');
}

function insecure(): ApiError {
  return new ApiError('Адрес сервера без https — касса не отправит на него данные', 0, INSECURE_URL);
}

/**
 * The clock of one call: first the wait for the head, then the body's silence. When it runs out
 * the request is aborted, and every step raced against it fails at once, so a transport that
 * never answers the abort cannot hold the call.
 */
class CallClock {
  readonly abort = new AbortController();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private readonly expired: Promise<never>;
  private fire!: () => void;

  constructor() {
    this.expired = new Promise<never>((_, reject) => {
      this.fire = () => reject(new ApiError(OFFLINE_MESSAGE, 0));
    });
    this.expired.catch(() => undefined);
  }

  arm(ms: number): void {
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.fire();
      this.abort.abort();
    }, ms);
  }

  stop(): void {
    clearTimeout(this.timer);
  }

  race<T>(step: Promise<T>): Promise<T> {
    return Promise.race([step, this.expired]);
  }
}

export interface CallAnswer {
  res: Response;
  /** The whole body as text; a body silent for longer than the stall limit fails as offline. */
  text: () => Promise<string>;
}

/**
 * Sends the request and waits for the answer's status and headers at most `timeoutMs`. The body
 * is then read for as long as it keeps moving, but fails once it delivers nothing for
 * `bodyStallMs`. Every failure to get an answer is the offline error.
 */
export async function fetchHead(url: string, init: FetchInit, timeoutMs: number, fetchFn: FetchLike, bodyStallMs = BODY_STALL_MS): Promise<CallAnswer> {
  if (!isSafeServerUrl(url)) throw insecure();
  const clock = new CallClock();
  clock.arm(timeoutMs);
  let res: Response;
  try {
    res = await clock.race(fetchFn(url, { ...init, signal: clock.abort.signal, transferTimeoutMs: Math.max(timeoutMs, bodyStallMs) }));
  } catch {
    clock.stop();
    throw new ApiError(OFFLINE_MESSAGE, 0);
  }
  clock.stop();
  const text = async (): Promise<string> => {
    if (!res.body) return '';
    const reader = res.body.getReader();
    const decoder = new TextDecoder();
    let out = '';
    try {
      for (;;) {
        clock.arm(bodyStallMs);
        const { done, value } = await clock.race(reader.read());
        if (done) break;
        out += decoder.decode(value, { stream: true });
      }
    } catch {
      reader.cancel().catch(() => undefined);
      throw new ApiError(OFFLINE_MESSAGE, 0);
    } finally {
      clock.stop();
    }
    return out + decoder.decode();
  };
  return { res, text };
}

/** Reads and parses the body: empty → null; not JSON → the bad-response error on success, null otherwise. */
export async function readJsonBody(answer: CallAnswer, label: string): Promise<unknown> {
  return (await readJsonText(answer, label)).body;
}

/** The body as `readJsonBody` reads it, with the text it was parsed from. */
export async function readJsonText(answer: CallAnswer, label: string): Promise<{ body: unknown; text: string }> {
  const text = await answer.text();
  if (text === '') return { body: null, text };
  try {
    return { body: JSON.parse(text) as unknown, text };
  } catch {
    if (answer.res.status >= 200 && answer.res.status <= 299) throw new ApiError(badResponseMessage(label), 0, BAD_RESPONSE);
    return { body: null, text };
  }
}

export async function requestJson<T = unknown>(url: string, init: JsonRequestInit = {}, check?: ShapeCheck): Promise<T> {
  const headers: Record<string, string> = { 'content-type': 'application/json', ...(init.headers ?? {}) };
  const answer = await fetchHead(
    url,
    { method: init.method ?? 'GET', headers, body: init.body },
    init.timeoutMs ?? DEFAULT_TIMEOUT_MS,
    init.fetch ?? platformFetch,
    init.bodyStallMs,
  );
  const label = pathLabel(url);
  const body = await readJsonBody(answer, label);
  const { status } = answer.res;
  if (status < 200 || status > 299) throw errorFromResponse(status, body);
  if (check && !check(body)) throw new ApiError(badResponseMessage(label), 0, BAD_RESPONSE, body ?? undefined);
  return body as T;
}

/**
 * POST a report and forget it: the answer and every failure swallowed. It still has the call's
 * time-outs, so a report to a stuck server never holds a request open.
 */
export function postAndForget(url: string, body: unknown, fetchFn: FetchLike = platformFetch): void {
  try {
    fetchHead(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }, DEFAULT_TIMEOUT_MS, fetchFn)
      .then((answer) => answer.text())
      .catch(() => undefined);
  } catch {
    // A report must never disturb the register.
  }
}

/** Client error reports: "/client-errors" under the base, without the device's headers. */
export function postClientError(base: string, report: unknown, fetchFn?: FetchLike): void {
  postAndForget(`${base}/client-errors`, report, fetchFn);
}

/** Screen reports: "/zoziz-screens" under the base, without the device's headers. */
export function postScreenReport(base: string, report: unknown, fetchFn?: FetchLike): void {
  postAndForget(`${base}/zoziz-screens`, report, fetchFn);
}
