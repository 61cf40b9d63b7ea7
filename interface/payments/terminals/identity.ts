// Is the terminal at its address the one we saved? The identity check before every operation,
// the search for a terminal that moved, the administrator's check and the scheme probe.
import { halykTask } from './halyk';
import { kaspiCall, KASPI_TIMEOUT_MS } from './kaspi';
import { abortedError, asRecord, readJson, terminalRequest, textOf } from './request';
import type { RequestDeps } from './request';
import type { TerminalList } from './terminalList';
import { TerminalError } from './types';
import type { LanScan, TerminalConfig } from './types';
import { terminalOrigin } from './url';

export interface IdentityDeps extends RequestDeps {
  list: TerminalList;
  scanLan: LanScan;
}

const ID_TIMEOUT_MS = 5_000;
const SCAN_ID_TIMEOUT_MS = 4_000;

function isOffline(e: unknown): boolean {
  return e instanceof TerminalError && e.kind === 'offline';
}

/** The terminal's own id as text, or nothing; failures are raised. */
export async function askTerminalId(deps: RequestDeps, t: TerminalConfig, timeoutMs: number, signal?: AbortSignal): Promise<string | undefined> {
  if (t.provider === 'halyk') return textOf((await halykTask(deps, t, 'echo', undefined, timeoutMs, signal)).terminalId);
  const { data } = await kaspiCall(deps, t, '/v2/deviceinfo', { timeoutMs, signal, withToken: true });
  return textOf(data.terminalId);
}

/** The same question for screens: any failure reads as nothing. */
export async function readTerminalId(deps: RequestDeps, t: TerminalConfig, timeoutMs: number, signal?: AbortSignal): Promise<string | undefined> {
  try {
    return await askTerminalId(deps, t, timeoutMs, signal);
  } catch {
    return undefined;
  }
}

/** "10.0.0.5:8080" → host and port; anything else is skipped. */
export function parseEndpoint(text: string): { host: string; port: number } | null {
  const m = /^(\d{1,3}(?:\.\d{1,3}){3}):(\d{1,5})$/.exec(text.trim());
  if (!m) return null;
  const port = Number(m[2]);
  return port > 0 && port < 65536 ? { host: m[1], port } : null;
}

/** Looks for the saved terminal (by its `bankId`) at the other addresses the scan finds. */
export async function findMovedTerminal(
  deps: IdentityDeps,
  t: TerminalConfig,
  signal: AbortSignal | undefined,
  adopt: boolean,
): Promise<TerminalConfig | undefined> {
  if (!t.bankId || signal?.aborted) return undefined;
  let endpoints: string[];
  try {
    endpoints = await deps.scanLan([t.port], [t.host]);
  } catch {
    endpoints = [];
  }
  for (const text of Array.isArray(endpoints) ? endpoints : []) {
    if (signal?.aborted) return undefined;
    const at = parseEndpoint(String(text));
    if (!at || at.host === t.host) continue;
    const candidate = { ...t, host: at.host, port: at.port };
    if ((await readTerminalId(deps, candidate, SCAN_ID_TIMEOUT_MS, signal)) !== t.bankId) continue;
    if (adopt) await deps.list.patch(t, { host: at.host, port: at.port });
    return candidate;
  }
  return undefined;
}

async function savedVersion(deps: IdentityDeps, t: TerminalConfig): Promise<TerminalConfig> {
  try {
    return (await deps.list.load()).find((s) => s.id === t.id) ?? t;
  } catch {
    return t;
  }
}

/**
 * Before every operation: the saved terminal must answer at its address with its own id. A
 * terminal found elsewhere is never used there silently; only an administrator's check adopts it.
 */
export async function ensureSameTerminal(deps: IdentityDeps, given: TerminalConfig, signal?: AbortSignal): Promise<TerminalConfig> {
  const t = await savedVersion(deps, given);
  let id: string | undefined;
  try {
    id = await askTerminalId(deps, t, ID_TIMEOUT_MS, signal);
  } catch (e) {
    if (!isOffline(e)) return t;
    if (signal?.aborted) throw abortedError();
    return notHere(deps, t, signal);
  }
  if (id !== undefined && t.bankId && id !== t.bankId) return notHere(deps, t, signal);
  return t;
}

async function notHere(deps: IdentityDeps, t: TerminalConfig, signal?: AbortSignal): Promise<never> {
  const moved = await findMovedTerminal(deps, t, signal, false);
  if (signal?.aborted) throw abortedError();
  throw new TerminalError(moved ? 'terminalMoved' : 'offline', 'offline');
}

/** Asks "/v2/deviceinfo" on the other scheme without a token: does a Kaspi terminal answer there? */
export async function probeOtherScheme(deps: RequestDeps, t: TerminalConfig): Promise<'kaspiSecureOff' | 'kaspiSecureOn' | undefined> {
  const scheme = t.secure ? 'http' : 'https';
  let answer;
  try {
    answer = await terminalRequest(deps, {
      url: `${terminalOrigin(scheme, t)}/v2/deviceinfo`,
      timeoutMs: KASPI_TIMEOUT_MS.deviceinfoScan,
      pin: scheme === 'https' ? { record: true } : undefined,
    });
  } catch {
    return undefined;
  }
  if (!answersAsKaspi(answer.status, answer.body)) return undefined;
  return t.secure ? 'kaspiSecureOff' : 'kaspiSecureOn';
}

/** A 401 or 403, or JSON with a numeric `statusCode`: a Kaspi terminal answers. */
export function answersAsKaspi(status: number, body: string): boolean {
  return status === 401 || status === 403 || typeof asRecord(readJson(body))?.statusCode === 'number';
}

export interface CheckOptions {
  adopt?: boolean;
}

/** The settings screen's check (with adopt) and the terminal picker's (without). */
export async function checkTerminal(
  deps: IdentityDeps,
  t: TerminalConfig,
  signal?: AbortSignal,
  { adopt = false }: CheckOptions = {},
): Promise<TerminalConfig> {
  let id: string | undefined;
  try {
    id = await askTerminalId(deps, t, ID_TIMEOUT_MS, signal);
  } catch (e) {
    if (!isOffline(e)) throw e;
    const moved = await findMovedTerminal(deps, t, signal, adopt);
    if (moved) {
      if (adopt) return moved;
      throw new TerminalError('terminalMoved', 'offline');
    }
    const scheme = t.provider === 'kaspi' ? await probeOtherScheme(deps, t) : undefined;
    throw scheme ? new TerminalError(scheme) : e;
  }
  if (id !== undefined && t.bankId && id !== t.bankId) {
    const moved = await findMovedTerminal(deps, t, signal, adopt);
    if (!moved) throw new TerminalError('offline', 'offline');
    if (adopt) return moved;
    throw new TerminalError('terminalMoved', 'offline');
  }
  if (id !== undefined && !t.bankId) {
    await deps.list.patch(t, { bankId: id });
    return { ...t, bankId: id };
  }
  return t;
}
