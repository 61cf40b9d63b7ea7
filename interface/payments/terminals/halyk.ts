// Halyk terminals: JSON tasks by HTTP POST to the terminal's root, always plain HTTP.
import type { TerminalResult } from '../../domain/saleRecords';
import { asRecord, readJson, terminalRequest, textOf } from './request';
import type { RequestDeps } from './request';
import { TerminalError } from './types';
import type { TerminalConfig } from './types';
import { compact, terminalOrigin } from './url';

export type HalykTask = 'echo' | 'purchase' | 'refund';

export const HALYK_TIMEOUT_MS = { echo: 5_000, echoScan: 4_000, money: 300_000 } as const;

const BUSY = '1008';
const BAD_REQUEST = /^BAD REQUEST:\s*/i;

/**
 * One task; answers the reply's `data`. For "purchase" and "refund" only an explicit refusal
 * (a result code, a "BAD REQUEST:" text) means nothing was charged: silence, a broken transfer
 * or an answer that cannot be read after the request went out are "unknown".
 */
export async function halykTask(
  deps: RequestDeps,
  terminal: Pick<TerminalConfig, 'host' | 'port'>,
  task: HalykTask,
  data: Record<string, string> | undefined,
  timeoutMs: number,
  signal?: AbortSignal,
): Promise<Record<string, unknown>> {
  const moneyMoves = task !== 'echo';
  let body: string;
  try {
    ({ body } = await terminalRequest(deps, {
      url: `${terminalOrigin('http', terminal)}/`,
      method: 'POST',
      json: data === undefined ? { task } : { task, data },
      timeoutMs,
      signal,
    }));
  } catch (e) {
    if (moneyMoves && e instanceof TerminalError && e.kind === 'offline') throw new TerminalError('unknown', 'unknown');
    throw e;
  }
  const answer = asRecord(asRecord(readJson(body))?.data);
  if (!answer) {
    // "BAD REQUEST: …" is the terminal turning the task down; anything else is unreadable.
    if (BAD_REQUEST.test(body)) throw new TerminalError(body.replace(BAD_REQUEST, '') || 'Bad response');
    if (moneyMoves) throw new TerminalError('unknown', 'unknown');
    throw new TerminalError(body || 'Bad response');
  }
  if (answer.result === undefined || answer.result === null) {
    throw moneyMoves ? new TerminalError('unknown', 'unknown') : new TerminalError('Bad response');
  }
  const result = String(answer.result);
  if (result === BUSY) throw new TerminalError(textOf(answer.msg) ?? '', 'busy');
  if (result !== '0') throw new TerminalError(`${textOf(answer.msg) ?? 'Error'} (${result})`);
  return answer;
}

export function halykPurchaseResult(terminal: TerminalConfig, d: Record<string, unknown>): TerminalResult {
  return compact({
    provider: 'halyk',
    terminalName: terminal.name,
    terminalId: textOf(d.terminalId),
    method: Number(d.channel) === 7 ? 'qr' : 'card',
    txId: textOf(d.tagRRN),
    cardMask: textOf(d.cardNo),
    slip: textOf(d.receiptInfo),
  });
}

export function halykRefundResult(terminal: TerminalConfig, payment: TerminalResult, d: Record<string, unknown>): TerminalResult {
  return compact({
    provider: 'halyk',
    terminalName: terminal.name,
    terminalId: textOf(d.terminalId) ?? payment.terminalId,
    method: payment.method,
    txId: textOf(d.tagRRN),
    slip: textOf(d.receiptInfo),
  });
}
