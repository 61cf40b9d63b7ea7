// Kaspi terminals: GET calls under "/v2/", plain HTTP or, with integration protection on, HTTPS
// with the access token and the terminal's pinned key; linking, token refresh and the status wait.
import type { TerminalResult } from '../../domain/saleRecords';
import { asRecord, readJson, terminalRequest, textOf } from './request';
import type { RequestDeps } from './request';
import { TerminalError } from './types';
import type { TerminalConfig, TlsPin } from './types';
import { compact, query, terminalOrigin } from './url';

export const KASPI_TIMEOUT_MS = {
  register: 120_000,
  revoke: 15_000,
  money: 15_000,
  status: 10_000,
  actualize: 15_000,
  deviceinfo: 5_000,
  deviceinfoScan: 4_000,
} as const;

export const KASPI_WAIT = { deadlineMs: 330_000, pollMs: 1_000, actualizeEveryMs: 10_000, failuresInARow: 5 } as const;

const REFRESH_AHEAD_MS = 3_600_000;
const UNREADABLE_EXPIRY_MS = 23 * 3_600_000;
const BLOCKED = 106;

export interface KaspiCallOptions {
  timeoutMs: number;
  signal?: AbortSignal;
  /** Send the access token (when the terminal is secure and holds one). */
  withToken?: boolean;
  /** The query itself carries a secret (the refresh token): never over an unpinned relaxed link. */
  secretInQuery?: boolean;
  /** Ask over this scheme instead of the terminal's own (the scheme probe). */
  scheme?: 'http' | 'https';
  /** The request may have started a payment or refund: an unreadable answer is "unknown". */
  moneyMoves?: boolean;
}

export interface KaspiAnswer {
  data: Record<string, unknown>;
  peerKey?: string;
}

function pinFor(t: TerminalConfig, carriesSecret: boolean): TlsPin | undefined {
  if (t.pin) return { expect: t.pin };
  // Without a recorded key a secret only goes where the chain and the name check out.
  return carriesSecret ? undefined : { record: true };
}

export async function kaspiCall(deps: RequestDeps, t: TerminalConfig, pathAndQuery: string, o: KaspiCallOptions): Promise<KaspiAnswer> {
  const scheme = o.scheme ?? (t.secure ? 'https' : 'http');
  const headers: Record<string, string> = {};
  const sendsToken = !!(o.withToken && t.secure && t.token && scheme === 'https');
  if (sendsToken) headers.accesstoken = t.token!;
  const pin = scheme === 'https' ? pinFor(t, sendsToken || !!o.secretInQuery) : undefined;
  let answer;
  try {
    answer = await terminalRequest(deps, { url: terminalOrigin(scheme, t) + pathAndQuery, headers, timeoutMs: o.timeoutMs, signal: o.signal, pin });
  } catch (e) {
    if (o.moneyMoves && e instanceof TerminalError && e.kind === 'offline') throw new TerminalError('unknown', 'unknown');
    throw e;
  }
  if (answer.status === 401 || answer.status === 403) throw new TerminalError('kaspiAuth');
  const json = asRecord(readJson(answer.body));
  if (!json) {
    if (o.moneyMoves) throw new TerminalError('unknown', 'unknown');
    throw new TerminalError(answer.body || `HTTP ${answer.status}`);
  }
  const data = asRecord(json.data) ?? {};
  const code = json.statusCode;
  if (code !== undefined && code !== null && Number(code) !== 0) {
    if (Number(code) === BLOCKED) throw new TerminalError('kaspiBlocked');
    throw new TerminalError(`${textOf(json.errorText) ?? textOf(data.message) ?? 'Error'} (${textOf(code)})`);
  }
  return answer.peerKey === undefined ? { data } : { data, peerKey: answer.peerKey };
}

/** An expiry text as ISO 8601 UTC; a date and time split by a blank read as the ISO form. */
export function tokenExpiry(text: unknown, now: number): string {
  const ms = typeof text === 'string' ? Date.parse(text.replace(' ', 'T')) : NaN;
  return new Date(Number.isNaN(ms) ? now + UNREADABLE_EXPIRY_MS : ms).toISOString();
}

/** Links the register to a terminal with protection on (attended); the caller saves the answer. */
export async function registerKaspi(deps: RequestDeps, t: TerminalConfig, registerName: string): Promise<TerminalConfig> {
  // Linking records the key the terminal shows now, so it is never asked against an old pin.
  const { pin: _old, ...unpinned } = t;
  const { data, peerKey } = await kaspiCall(deps, { ...unpinned, secure: true }, `/v2/register${query([['name', registerName]])}`, {
    timeoutMs: KASPI_TIMEOUT_MS.register,
    scheme: 'https',
  });
  const token = textOf(data.accessToken) ?? '';
  if (!token) throw new TerminalError('kaspiAuth');
  return compact({
    ...unpinned,
    secure: true,
    token,
    refreshToken: textOf(data.refreshToken) ?? '',
    tokenExp: tokenExpiry(data.expirationDate, deps.timers.now()),
    pin: peerKey,
  });
}

export type PatchTerminal = (t: TerminalConfig, fields: Partial<TerminalConfig>) => Promise<unknown>;

/** Before every payment, refund and status query: a token less than an hour from expiry is renewed. */
export async function refreshKaspiToken(deps: RequestDeps, patch: PatchTerminal, t: TerminalConfig, registerName: string): Promise<TerminalConfig> {
  if (!t.secure || !t.refreshToken) return t;
  const exp = t.tokenExp ? Date.parse(t.tokenExp) : NaN;
  if (!Number.isNaN(exp) && exp - deps.timers.now() > REFRESH_AHEAD_MS) return t;
  const { data } = await kaspiCall(
    deps,
    t,
    `/v2/revoke${query([
      ['name', registerName],
      ['refreshToken', t.refreshToken],
    ])}`,
    {
      timeoutMs: KASPI_TIMEOUT_MS.revoke,
      secretInQuery: true,
    },
  );
  const fields = {
    token: textOf(data.accessToken) || t.token,
    refreshToken: textOf(data.refreshToken) || t.refreshToken,
    tokenExp: tokenExpiry(data.expirationDate, deps.timers.now()),
  };
  await patch(t, fields);
  return { ...t, ...fields };
}

export function kaspiStatusPath(processId: string): string {
  return `/v2/status${query([['processId', processId]])}`;
}

export function kaspiActualizePath(processId: string): string {
  return `/v2/actualize${query([['processId', processId]])}`;
}

function finalStatus(data: Record<string, unknown>): boolean {
  return data.status === 'success' || data.status === 'fail';
}

/** Polls the operation's status until it ends, the deadline passes or the caller stops waiting. */
export async function waitKaspiStatus(deps: RequestDeps, t: TerminalConfig, processId: string, signal?: AbortSignal): Promise<Record<string, unknown>> {
  const unknown = () => new TerminalError('unknown', 'unknown', processId);
  const deadline = deps.timers.now() + KASPI_WAIT.deadlineMs;
  let failures = 0;
  let lastActualize = -Infinity;
  for (;;) {
    await deps.timers.sleep(KASPI_WAIT.pollMs, signal);
    if (signal?.aborted) throw unknown();
    let data: Record<string, unknown>;
    try {
      ({ data } = await kaspiCall(deps, t, kaspiStatusPath(processId), { timeoutMs: KASPI_TIMEOUT_MS.status, signal, withToken: true }));
      failures = 0;
    } catch (e) {
      if (signal?.aborted || deps.timers.now() >= deadline) throw unknown();
      if (e instanceof TerminalError && e.kind === 'offline') continue;
      if (++failures < KASPI_WAIT.failuresInARow) continue;
      throw unknown();
    }
    if (finalStatus(data)) return data;
    if (deps.timers.now() >= deadline) throw unknown();
    if (data.status === 'unknown' && deps.timers.now() - lastActualize >= KASPI_WAIT.actualizeEveryMs) {
      lastActualize = deps.timers.now();
      try {
        const actual = await kaspiCall(deps, t, kaspiActualizePath(processId), { timeoutMs: KASPI_TIMEOUT_MS.actualize, signal, withToken: true });
        if (finalStatus(actual.data)) return actual.data;
      } catch {
        // The next status query asks again.
      }
    }
  }
}

/** The end of a status wait: "success" gives the result, "fail" the terminal's refusal. */
export function kaspiOutcome(data: Record<string, unknown>): 'success' {
  if (data.status === 'success') return 'success';
  throw new TerminalError(textOf(data.message) || 'fail');
}

export function kaspiPurchaseResult(t: TerminalConfig, data: Record<string, unknown>): TerminalResult {
  const cheque = asRecord(data.chequeInfo) ?? {};
  const qr = cheque.method === 'qr';
  const rrn = textOf(cheque.rrn);
  const order = textOf(cheque.orderNumber);
  const slip = [
    textOf(cheque.storeName),
    textOf(cheque.address),
    textOf(cheque.status),
    textOf(cheque.amount),
    textOf(cheque.cardMask),
    rrn ? `RRN: ${rrn}` : undefined,
    order ? `№ ${order}` : undefined,
    textOf(cheque.date),
  ].filter((line): line is string => !!line);
  return compact({
    provider: 'kaspi',
    terminalName: t.name,
    terminalId: textOf(cheque.terminalId),
    method: qr ? 'qr' : 'card',
    txId: (qr ? order : rrn) ?? textOf(data.transactionId),
    cardMask: textOf(cheque.cardMask),
    slip: slip.length ? slip.join('\n') : undefined,
  });
}

export function kaspiRefundResult(t: TerminalConfig, payment: TerminalResult, data: Record<string, unknown>): TerminalResult {
  const { terminalId, txId, slip } = kaspiPurchaseResult(t, data);
  return compact({ provider: 'kaspi', terminalName: t.name, terminalId, method: payment.method, txId, slip });
}
