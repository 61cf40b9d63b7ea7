// The HTTP request layer of the terminal drivers: one call with its time-out and the caller's
// cancel, every failure to obtain an answer turned into "offline". Statuses are not judged here.
import { bridgeFetch, peerKeyOf } from '../../foundation/platform/http';
import { isDesktop } from '../../foundation/platform/shell';
import { TerminalError } from './types';
import type { TerminalFetch, TerminalHttpAnswer, TerminalTimers, TlsPin } from './types';

/** Inside the desktop shell: its HTTP bridge, which checks the terminal's pinned key. */
export const bridgeTerminalFetch: TerminalFetch = async (req) => {
  const res = await bridgeFetch(req.url, {
    method: req.method,
    headers: req.headers,
    body: req.body ?? null,
    signal: req.signal,
    pin: req.pin,
  });
  const body = await res.text();
  const peerKey = peerKeyOf(res);
  return peerKey === undefined ? { status: res.status, body } : { status: res.status, body, peerKey };
};

/** A plain browser: the page's own fetch (no pin; the browser checks the chain itself). */
export const pageTerminalFetch: TerminalFetch = async (req) => {
  const res = await globalThis.fetch(req.url, { method: req.method, headers: req.headers, body: req.body, signal: req.signal });
  return { status: res.status, body: await res.text() };
};

export function platformTerminalFetch(): TerminalFetch {
  return isDesktop() ? bridgeTerminalFetch : pageTerminalFetch;
}

export interface TerminalRequest {
  url: string;
  method?: 'GET' | 'POST';
  headers?: Record<string, string>;
  /** Sent as JSON text. */
  json?: unknown;
  timeoutMs: number;
  signal?: AbortSignal;
  pin?: TlsPin;
}

export interface RequestDeps {
  fetch: TerminalFetch;
  timers: TerminalTimers;
}

export function abortedError(): TerminalError {
  return new TerminalError('aborted');
}

export function offlineError(): TerminalError {
  return new TerminalError('offline', 'offline');
}

/**
 * One signal cancelled by either: the time-out or the caller. By hand, because the shell's web
 * engine predates AbortSignal.any. Answers a release that unhooks the caller's signal.
 */
function eitherSignal(limit: AbortSignal, caller?: AbortSignal): { signal: AbortSignal; release(): void } {
  if (!caller) return { signal: limit, release: () => undefined };
  const ctl = new AbortController();
  const stop = () => ctl.abort();
  limit.addEventListener('abort', stop, { once: true });
  caller.addEventListener('abort', stop, { once: true });
  return {
    signal: ctl.signal,
    release: () => {
      limit.removeEventListener('abort', stop);
      caller.removeEventListener('abort', stop);
    },
  };
}

export async function terminalRequest(deps: RequestDeps, req: TerminalRequest): Promise<TerminalHttpAnswer> {
  if (req.signal?.aborted) throw abortedError();
  const limit = deps.timers.timeout(req.timeoutMs, req.url);
  const { signal, release } = eitherSignal(limit.signal, req.signal);
  const headers: Record<string, string> = {};
  let body: string | undefined;
  if (req.json !== undefined) {
    body = JSON.stringify(req.json);
    headers['content-type'] = 'application/json';
  }
  Object.assign(headers, req.headers);
  try {
    return await deps.fetch({ url: req.url, method: req.method ?? 'GET', headers, body, signal, pin: req.pin });
  } catch {
    throw offlineError();
  } finally {
    limit.clear();
    release();
  }
}

/** JSON where a caller needs it; text that is not JSON reads as nothing. */
export function readJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

export function asRecord(value: unknown): Record<string, unknown> | undefined {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
}

/** A field as text, absent when absent. */
export function textOf(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined;
  return typeof value === 'string' ? value : typeof value === 'object' ? JSON.stringify(value) : String(value);
}
