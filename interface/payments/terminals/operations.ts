// Payments and refunds on one terminal, and the questions recovery asks about an operation that
// a previous attempt or run left open.
import { round2 } from '../../foundation/values';
import type { TerminalResult } from '../../domain/saleRecords';
import { halykPurchaseResult, halykRefundResult, halykTask, HALYK_TIMEOUT_MS } from './halyk';
import { ensureSameTerminal } from './identity';
import type { IdentityDeps } from './identity';
import {
  kaspiActualizePath,
  kaspiCall,
  kaspiOutcome,
  kaspiPurchaseResult,
  kaspiRefundResult,
  kaspiStatusPath,
  KASPI_TIMEOUT_MS,
  refreshKaspiToken,
  waitKaspiStatus,
} from './kaspi';
import { abortedError, textOf } from './request';
import { TerminalError } from './types';
import type { TerminalConfig } from './types';
import { query } from './url';

/** Called with the Kaspi process id as soon as the terminal accepted; awaited before the wait. */
export type OnProcessId = (processId: string) => void | Promise<void>;

export function purchaseTenge(amount: number): number {
  if (!Number.isInteger(amount) || amount <= 0) throw new TerminalError('fraction');
  return amount;
}

export function refundTenge(amount: number): number {
  const whole = Math.floor(round2(amount));
  if (!(whole > 0)) throw new TerminalError('fraction');
  return whole;
}

function patchOf(deps: IdentityDeps) {
  return (t: TerminalConfig, fields: Partial<TerminalConfig>) => deps.list.patch(t, fields);
}

/** The terminal checked and, for Kaspi, its token fresh; "aborted" while nothing was sent. */
async function readyTerminal(deps: IdentityDeps, given: TerminalConfig, registerName: string, signal?: AbortSignal): Promise<TerminalConfig> {
  let t = await ensureSameTerminal(deps, given, signal);
  if (signal?.aborted) throw abortedError();
  if (t.provider === 'kaspi') {
    t = await refreshKaspiToken(deps, patchOf(deps), t, registerName);
    if (signal?.aborted) throw abortedError();
  }
  return t;
}

/** A Kaspi payment or refund once asked: hand over the process id, then wait for the end. */
async function kaspiOperation(
  deps: IdentityDeps,
  t: TerminalConfig,
  pathAndQuery: string,
  signal: AbortSignal | undefined,
  onProcessId: OnProcessId | undefined,
): Promise<Record<string, unknown>> {
  const { data } = await kaspiCall(deps, t, pathAndQuery, { timeoutMs: KASPI_TIMEOUT_MS.money, signal, withToken: true, moneyMoves: true });
  const processId = textOf(data.processId);
  // Accepted without an id to follow: the terminal may be taking the money.
  if (!processId) throw new TerminalError('Bad response', 'unknown');
  try {
    await onProcessId?.(processId);
  } catch {
    // The terminal already waits for the card; the wait's own outcome still reaches the caller.
  }
  const end = await waitKaspiStatus(deps, t, processId, signal);
  kaspiOutcome(end);
  return end;
}

export async function startTerminalPayment(
  deps: IdentityDeps,
  terminal: TerminalConfig,
  amount: number,
  registerName: string,
  signal?: AbortSignal,
  onProcessId?: OnProcessId,
): Promise<TerminalResult> {
  const tenge = purchaseTenge(amount);
  const t = await readyTerminal(deps, terminal, registerName, signal);
  if (t.provider === 'halyk') {
    const d = await halykTask(deps, t, 'purchase', { amount: String(tenge) }, HALYK_TIMEOUT_MS.money, signal);
    return halykPurchaseResult(t, d);
  }
  const path = `/v2/payment${query([
    ['amount', tenge],
    ['owncheque', 'true'],
  ])}`;
  return kaspiPurchaseResult(t, await kaspiOperation(deps, t, path, signal, onProcessId));
}

export async function startTerminalRefund(
  deps: IdentityDeps,
  terminal: TerminalConfig,
  amount: number,
  payment: TerminalResult,
  registerName: string,
  signal?: AbortSignal,
  onProcessId?: OnProcessId,
): Promise<TerminalResult> {
  const tenge = refundTenge(amount);
  const t = await readyTerminal(deps, terminal, registerName, signal);
  if (t.provider === 'halyk') {
    const d = await halykTask(deps, t, 'refund', { amount: String(tenge), tagRRN: payment.txId ?? '' }, HALYK_TIMEOUT_MS.money, signal);
    return halykRefundResult(t, payment, d);
  }
  const path = `/v2/refund${query([
    ['method', payment.method],
    ['amount', tenge],
    ['transactionId', payment.txId ?? ''],
    ['owncheque', 'true'],
  ])}`;
  return kaspiRefundResult(t, payment, await kaspiOperation(deps, t, path, signal, onProcessId));
}

/** One status question for recovery; any failure gives an empty answer. */
export async function kaspiStatusOnce(deps: IdentityDeps, terminal: TerminalConfig, processId: string, registerName: string): Promise<Record<string, unknown>> {
  try {
    const t = await readyTerminal(deps, terminal, registerName);
    const { data } = await kaspiCall(deps, t, kaspiStatusPath(processId), { timeoutMs: KASPI_TIMEOUT_MS.status, withToken: true });
    if (data.status !== 'unknown') return data;
    return (await kaspiCall(deps, t, kaspiActualizePath(processId), { timeoutMs: KASPI_TIMEOUT_MS.actualize, withToken: true })).data;
  } catch {
    return {};
  }
}

export async function recheckTerminalOp(deps: IdentityDeps, terminal: TerminalConfig, processId: string, registerName: string): Promise<TerminalResult> {
  const data = await kaspiStatusOnce(deps, terminal, processId, registerName);
  if (data.status === 'success') return kaspiPurchaseResult(await savedOr(deps, terminal), data);
  if (data.status === 'fail') kaspiOutcome(data);
  throw new TerminalError('unknown', 'unknown', processId);
}

async function savedOr(deps: IdentityDeps, t: TerminalConfig): Promise<TerminalConfig> {
  return (await deps.list.load().catch(() => [])).find((s) => s.id === t.id) ?? t;
}

export type TerminalState = { state: 'idle' | 'busy' | 'unsure' } | { state: 'done'; result: TerminalResult };

export async function probeTerminalState(deps: IdentityDeps, terminal: TerminalConfig, registerName: string, processId?: string): Promise<TerminalState> {
  if (terminal.provider === 'halyk') {
    try {
      const t = await ensureSameTerminal(deps, terminal);
      await halykTask(deps, t, 'echo', undefined, HALYK_TIMEOUT_MS.echo);
      return { state: 'idle' };
    } catch (e) {
      return { state: e instanceof TerminalError && e.kind === 'busy' ? 'busy' : 'unsure' };
    }
  }
  if (!processId) return { state: 'unsure' };
  const data = await kaspiStatusOnce(deps, terminal, processId, registerName);
  if (data.status === 'fail') return { state: 'idle' };
  if (data.status === 'success') return { state: 'done', result: kaspiPurchaseResult(await savedOr(deps, terminal), data) };
  if (data.status === 'wait') return { state: 'busy' };
  return { state: 'unsure' };
}

export function canRefundByTerminal(r: TerminalResult): boolean {
  return !r.manual && !!r.txId && !(r.provider === 'halyk' && r.method === 'qr');
}

export function resolveRefundTerminal(r: TerminalResult, list: TerminalConfig[]): TerminalConfig | undefined {
  const mine = list.filter((t) => t.provider === r.provider);
  return (r.terminalId ? mine.find((t) => t.bankId === r.terminalId) : undefined) ?? mine.find((t) => t.name === r.terminalName);
}
