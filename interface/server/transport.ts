// One JSON request with a time-out on the answer's head and the fixed error mapping.
import { platformFetch } from './platformFetch';
import type { FetchLike } from './platformFetch';
import { ApiError, BAD_RESPONSE, OFFLINE_MESSAGE, badResponseMessage, errorFromResponse } from './apiError';
import { isSafeServerUrl } from './serverUrl';

export { platformFetch };
export type { FetchLike };
export type ShapeCheck = (value: unknown) => boolean;

export const DEFAULT_TIMEOUT_MS = 12_000;
export const INSECURE_URL = 'INSECURE_URL';

export interface JsonRequestInit {
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  timeoutMs?: number;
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
 * Sends the request and waits for the answer's status and headers at most `timeoutMs`; the body is
 * read without a limit. Every failure to get an answer is the offline error.
 */
export async function fetchHead(url: string, init: RequestInit, timeoutMs: number, fetchFn: FetchLike): Promise<Response> {
  if (!isSafeServerUrl(url)) throw insecure();
  const abort = new AbortController();
  const timer = setTimeout(() => abort.abort(), timeoutMs);
  try {
    return await fetchFn(url, { ...init, signal: abort.signal });
  } catch {
    throw new ApiError(OFFLINE_MESSAGE, 0);
  } finally {
    clearTimeout(timer);
  }
}

/** Reads and parses the body: empty → null; not JSON → the bad-response error on success, null otherwise. */
export async function readJsonBody(res: Response, label: string): Promise<unknown> {
  let text: string;
  try {
    text = await res.text();
  } catch {
    throw new ApiError(OFFLINE_MESSAGE, 0);
  }
  if (text === '') return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    if (res.status >= 200 && res.status <= 299) throw new ApiError(badResponseMessage(label), 0, BAD_RESPONSE);
    return null;
  }
}

export async function requestJson<T = unknown>(url: string, init: JsonRequestInit = {}, check?: ShapeCheck): Promise<T> {
  const headers: Record<string, string> = { 'content-type': 'application/json', ...(init.headers ?? {}) };
  const res = await fetchHead(
    url,
    { method: init.method ?? 'GET', headers, body: init.body },
    init.timeoutMs ?? DEFAULT_TIMEOUT_MS,
    init.fetch ?? platformFetch,
  );
  const label = pathLabel(url);
  const body = await readJsonBody(res, label);
  if (res.status < 200 || res.status > 299) throw errorFromResponse(res.status, body);
  if (check && !check(body)) throw new ApiError(badResponseMessage(label), 0, BAD_RESPONSE, body ?? undefined);
  return body as T;
}

/** POST a report and forget it: no time-out, no device headers, every failure swallowed. */
export function postAndForget(url: string, body: unknown, fetchFn: FetchLike = platformFetch): void {
  if (!isSafeServerUrl(url)) return;
  try {
    fetchFn(url, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }).then(
      (res) => res.text().catch(() => undefined),
      () => undefined,
    );
  } catch {
    // A report must never disturb the register.
  }
}

/** Client error reports: "/client-errors" under the base. */
export function postClientError(base: string, report: unknown, fetchFn?: FetchLike): void {
  postAndForget(`${base}/client-errors`, report, fetchFn);
}

/** Screen reports: "/zoziz-screens" under the base. */
export function postScreenReport(base: string, report: unknown, fetchFn?: FetchLike): void {
  postAndForget(`${base}/zoziz-screens`, report, fetchFn);
}
