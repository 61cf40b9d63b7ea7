// The QR card's polling: a ticket is fetched, polled every 2 s until the phone confirms, restarted
// silently when it expires, paused after idle time. `qrStep` is the pure machine (state + event →
// state + what to do); `QrPoller` runs what it asks for on an injected clock.
import { ApiError } from '../api/apiError';
import type { QrPollResult, QrTicket } from '../api/ownerAuthApi';

export const QR_POLL_MS = 2_000;
export const QR_RESTART_DELAY_MS = 600;
export const QR_SILENT_RESTARTS = 5;

export type QrPhase = 'loading' | 'pending' | 'scanned' | 'paused' | 'conflict' | 'expired' | 'error' | (string & {});

/** Why the card stopped: the server's refusal (the screen words it) or no server at all. */
export type QrFailure = { kind: 'refused'; error: ApiError } | { kind: 'noServer' };

export interface QrState {
  phase: QrPhase;
  ticket: QrTicket | null;
  /** Who scanned (or who is busy elsewhere). */
  name: string;
  /** The register the cashier is busy on. */
  busyOn: string;
  failure: QrFailure | null;
  restarts: number;
  lastActivity: number;
  /** Answers of an older generation (an older ticket, a finished card) are ignored. */
  gen: number;
}

export type QrEvent =
  | { kind: 'begin'; delayMs: number }
  | { kind: 'renew'; now: number }
  | { kind: 'ticket'; gen: number; ticket: QrTicket }
  | { kind: 'startFailed'; gen: number; error: unknown }
  | { kind: 'pollDue'; gen: number; now: number; idleMs?: number }
  | { kind: 'polled'; gen: number; result: QrPollResult; idleMs?: number }
  | { kind: 'pollFailed'; gen: number; error: unknown }
  | { kind: 'activity'; now: number }
  | { kind: 'takeover' }
  | { kind: 'takeoverAnswered'; gen: number; result: QrPollResult }
  | { kind: 'takeoverFailed'; gen: number; error: unknown }
  | { kind: 'stopped' };

export type QrEffect =
  | { kind: 'start'; gen: number; delayMs: number }
  | { kind: 'poll'; gen: number; delayMs: number }
  | { kind: 'takeover'; gen: number }
  | { kind: 'ok'; result: QrPollResult }
  | { kind: 'cancelTimers' };

export const initialQrState = (now: number): QrState => ({
  phase: 'loading',
  ticket: null,
  name: '',
  busyOn: '',
  failure: null,
  restarts: 0,
  lastActivity: now,
  gen: 0,
});

export interface QrStep {
  state: QrState;
  effects: QrEffect[];
}

const failureOf = (e: unknown): QrFailure => (e instanceof ApiError && e.status > 0 ? { kind: 'refused', error: e } : { kind: 'noServer' });
const failed = (s: QrState, e: unknown): QrStep => ({ state: { ...s, phase: 'error', failure: failureOf(e) }, effects: [] });

function restart(s: QrState, delayMs: number): QrStep {
  const gen = s.gen + 1;
  return { state: { ...s, gen }, effects: [{ kind: 'cancelTimers' }, { kind: 'start', gen, delayMs }] };
}

/** Polling goes on only while the card waits for the phone. */
function keepPolling(s: QrState): QrStep {
  const polling = s.phase === 'pending' || s.phase === 'scanned';
  return { state: s, effects: polling ? [{ kind: 'poll', gen: s.gen, delayMs: QR_POLL_MS }] : [] };
}

function polled(s: QrState, r: QrPollResult, idleMs?: number): QrStep {
  const status = String(r?.status ?? '');
  if (status === 'ok') return { state: { ...s, gen: s.gen + 1 }, effects: [{ kind: 'ok', result: r }] };
  if (status === 'expired' || status === 'consumed') {
    // An idle-paused card restarts for as long as it is shown; otherwise a few times, then it asks.
    if (s.phase === 'pending' && (idleMs || s.restarts < QR_SILENT_RESTARTS)) return restart({ ...s, restarts: s.restarts + 1 }, QR_RESTART_DELAY_MS);
    return { state: { ...s, phase: 'expired' }, effects: [] };
  }
  if (status === 'scanned') return keepPolling({ ...s, phase: 'scanned', name: r.name || s.name });
  if (status === 'conflict') return { state: { ...s, phase: 'conflict', name: r.name || s.name, busyOn: r.deviceName ?? '' }, effects: [] };
  return keepPolling(status === s.phase ? s : { ...s, phase: status });
}

export function qrStep(s: QrState, e: QrEvent): QrStep {
  const stale = 'gen' in e && e.gen !== s.gen;
  if (stale) return { state: s, effects: [] };
  switch (e.kind) {
    case 'begin':
      return restart(s, e.delayMs);
    case 'renew':
      return restart({ ...s, restarts: 0, lastActivity: e.now }, 0);
    case 'ticket':
      return { state: { ...s, ticket: e.ticket, name: '', phase: 'pending' }, effects: [{ kind: 'poll', gen: s.gen, delayMs: QR_POLL_MS }] };
    case 'startFailed':
    case 'takeoverFailed':
      return failed(s, e.error);
    case 'pollDue':
      if (!s.ticket) return { state: s, effects: [] };
      if (e.idleMs && s.phase === 'pending' && e.now - s.lastActivity > e.idleMs) return { state: { ...s, phase: 'paused' }, effects: [] };
      return { state: s, effects: [{ kind: 'poll', gen: s.gen, delayMs: 0 }] };
    case 'polled':
      return polled(s, e.result, e.idleMs);
    case 'pollFailed':
      // A refusal ends the card; a lost connection, a busy or failing server are polled through.
      if (e.error instanceof ApiError && e.error.status > 0 && e.error.status < 500 && e.error.status !== 429) return failed(s, e.error);
      return keepPolling(s);
    case 'activity': {
      const next = { ...s, lastActivity: e.now };
      return next.phase === 'paused' ? restart({ ...next, restarts: 0 }, 0) : { state: next, effects: [] };
    }
    case 'takeover': {
      if (!s.ticket) return { state: s, effects: [] };
      const gen = s.gen + 1;
      return { state: { ...s, gen }, effects: [{ kind: 'cancelTimers' }, { kind: 'takeover', gen }] };
    }
    case 'takeoverAnswered':
      if (e.result?.status === 'ok') return { state: { ...s, gen: s.gen + 1 }, effects: [{ kind: 'ok', result: e.result }] };
      return { state: e.result?.status === 'conflict' ? s : { ...s, phase: 'expired' }, effects: [] };
    case 'stopped':
      return { state: { ...s, gen: s.gen + 1 }, effects: [{ kind: 'cancelTimers' }] };
  }
}

export interface QrClock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(id: unknown): void;
}

export interface QrPollerDeps {
  start(): Promise<QrTicket>;
  poll(ticket: QrTicket, takeover?: boolean): Promise<QrPollResult>;
  onOk(result: QrPollResult): void;
  idleMs?: number;
  clock: QrClock;
  onChange(state: QrState): void;
}

/** Runs the machine: its timers on the clock, its calls on the client, every answer back as an event. */
export class QrPoller {
  private current: QrState;
  private timers = new Set<unknown>();

  constructor(private readonly deps: () => QrPollerDeps) {
    this.current = initialQrState(deps().clock.now());
  }

  get state(): QrState {
    return this.current;
  }

  send(event: QrEvent): void {
    const { state, effects } = qrStep(this.current, event);
    if (state !== this.current) {
      this.current = state;
      this.deps().onChange(state);
    }
    for (const effect of effects) this.run(effect);
  }

  private later(run: () => void, ms: number): void {
    const { clock } = this.deps();
    const id = clock.setTimeout(() => {
      this.timers.delete(id);
      run();
    }, ms);
    this.timers.add(id);
  }

  private run(effect: QrEffect): void {
    const d = this.deps();
    switch (effect.kind) {
      case 'cancelTimers':
        for (const id of this.timers) d.clock.clearTimeout(id);
        this.timers.clear();
        return;
      case 'start':
        this.later(() => {
          this.deps()
            .start()
            .then(
              (ticket) => this.send({ kind: 'ticket', gen: effect.gen, ticket }),
              (error: unknown) => this.send({ kind: 'startFailed', gen: effect.gen, error }),
            );
        }, effect.delayMs);
        return;
      case 'poll':
        if (effect.delayMs > 0) {
          this.later(() => this.send({ kind: 'pollDue', gen: effect.gen, now: this.deps().clock.now(), idleMs: this.deps().idleMs }), effect.delayMs);
          return;
        }
        this.call(effect.gen, false);
        return;
      case 'takeover':
        this.call(effect.gen, true);
        return;
      case 'ok':
        d.onOk(effect.result);
        return;
    }
  }

  private call(gen: number, takeover: boolean): void {
    const ticket = this.current.ticket;
    if (!ticket) return;
    const d = this.deps();
    const answer = takeover ? d.poll(ticket, true) : d.poll(ticket);
    answer.then(
      (result) => this.send(takeover ? { kind: 'takeoverAnswered', gen, result } : { kind: 'polled', gen, result, idleMs: this.deps().idleMs }),
      (error: unknown) => this.send(takeover ? { kind: 'takeoverFailed', gen, error } : { kind: 'pollFailed', gen, error }),
    );
  }
}
