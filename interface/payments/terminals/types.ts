// The shapes the card-terminal drivers share with their callers: a saved terminal, the one error
// of every terminal call, a terminal found on the network, and the driver's injected seams.
import type { SealedValue } from '../../server/link/vault';

export type TerminalProvider = 'halyk' | 'kaspi';

/** One saved terminal; the list lives in the key-value entry "terminals". */
export interface TerminalConfig {
  id: string;
  provider: TerminalProvider;
  name: string;
  host: string;
  port: number;
  /** The terminal's own id as it reports it; learnt on the first successful check. */
  bankId?: string;
  /** Kaspi serial number, learnt by discovery. */
  serial?: string;
  /** Kaspi only: integration protection on (HTTPS and the access token). */
  secure?: boolean;
  /** Kaspi tokens: in memory only, at rest sealed together in `secrets`. */
  token?: string;
  refreshToken?: string;
  /** Expiry of the access token, ISO 8601 UTC. */
  tokenExp?: string;
  /**
   * Kaspi over HTTPS: SHA-256 of the terminal's public key (SPKI, base64), recorded when the
   * register was linked; every later HTTPS call to the terminal requires the same key.
   */
  pin?: string;
  secrets?: SealedValue;
}

export type TerminalErrorKind = 'error' | 'offline' | 'busy' | 'unknown';

/** The fixed messages; any other message is the terminal's own text. */
export const TERMINAL_MESSAGES = [
  'aborted',
  'fraction',
  'kaspiAuth',
  'kaspiBlocked',
  'kaspiSecureOff',
  'kaspiSecureOn',
  'terminalMoved',
  'offline',
  'unknown',
  'Bad response',
] as const;

export class TerminalError extends Error {
  readonly kind: TerminalErrorKind;
  /** Kaspi only, on "unknown" once the terminal has accepted the operation. */
  readonly processId?: string;

  constructor(message: string, kind: TerminalErrorKind = 'error', processId?: string) {
    super(message);
    this.name = 'TerminalError';
    this.kind = kind;
    if (processId !== undefined) this.processId = processId;
  }
}

export function isTerminalError(e: unknown): e is TerminalError {
  return e instanceof TerminalError;
}

/** One answer of discovery. */
export interface FoundTerminal {
  provider: TerminalProvider;
  host: string;
  port: number;
  bankId?: string;
  serial?: string;
  /** A Kaspi terminal found over HTTPS. */
  secure?: true;
}

export const DEFAULT_PORT: Readonly<Record<TerminalProvider, number>> = { halyk: 8080, kaspi: 8080 };

/** The default ports plus 8090, without repeats. */
export const DISCOVERY_PORTS: readonly number[] = [...new Set([...Object.values(DEFAULT_PORT), 8090])];

/**
 * What a request to a terminal's HTTPS port may carry about the terminal's key: `expect` (the
 * recorded pin) for every call of a linked terminal; `record` for calls that carry no secret
 * (linking, discovery, the scheme probe), whose answer reports the key seen.
 */
export type TlsPin = { expect: string } | { record: true };

export interface TerminalHttpRequest {
  url: string;
  method?: string;
  headers?: Record<string, string>;
  body?: string;
  signal: AbortSignal;
  pin?: TlsPin;
}

export interface TerminalHttpAnswer {
  status: number;
  body: string;
  /** The terminal's key as seen in the TLS handshake (SPKI SHA-256, base64), when reported. */
  peerKey?: string;
}

/** The transport: rejects when no answer was obtained; any HTTP status is an answer. */
export type TerminalFetch = (req: TerminalHttpRequest) => Promise<TerminalHttpAnswer>;

/** `scan_lan`: "address:port" texts of the endpoints that accept a connection. */
export type LanScan = (ports: number[], hints: string[]) => Promise<string[]>;

export interface TerminalTimers {
  now(): number;
  /** Resolves after `ms`, or at once when the signal is cancelled. */
  sleep(ms: number, signal?: AbortSignal): Promise<void>;
  /** A signal cancelled once `ms` have passed: the time-out of one request. */
  timeout(ms: number, what: string): { signal: AbortSignal; clear(): void };
}
