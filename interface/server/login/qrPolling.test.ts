import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/apiError';
import type { QrPollResult, QrTicket } from '../api/ownerAuthApi';
import { initialQrState, QR_POLL_MS, QR_RESTART_DELAY_MS, QR_SILENT_RESTARTS, QrPoller, qrStep, type QrClock, type QrEvent } from './qrPolling';

/** Timers that run only when the test moves the time on. */
function fakeClock() {
  let now = 0;
  let seq = 0;
  const due = new Map<number, { at: number; run: () => void }>();
  const clock: QrClock = {
    now: () => now,
    setTimeout: (run, ms) => {
      due.set(++seq, { at: now + ms, run });
      return seq;
    },
    clearTimeout: (id) => void due.delete(id as number),
  };
  /** Lets every settled answer reach the machine (they are promises, not timers). */
  const settle = async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  };
  const advance = async (ms: number) => {
    const end = now + ms;
    for (;;) {
      await settle();
      const next = [...due.entries()].sort((a, b) => a[1].at - b[1].at || a[0] - b[0])[0];
      if (!next || next[1].at > end) break;
      due.delete(next[0]);
      now = next[1].at;
      next[1].run();
    }
    now = end;
    await settle();
  };
  return { clock, advance, pending: () => due.size };
}

type Answer = QrPollResult | Error;
const ticket = (n: number): QrTicket => ({ id: `q${n}`, poll: `p${n}`, token: `tok${n}`, code: 40 + n });

function rig(answers: Answer[], opts: { idleMs?: number; takeover?: Answer } = {}) {
  const time = fakeClock();
  const log = { starts: 0, polls: [] as string[], ok: [] as QrPollResult[], takeovers: 0 };
  const poller = new QrPoller(() => ({
    start: async () => ticket(++log.starts),
    poll: async (tk, takeover) => {
      if (takeover) {
        log.takeovers++;
        const a = opts.takeover ?? { status: 'ok' };
        if (a instanceof Error) throw a;
        return a;
      }
      log.polls.push(tk.id);
      const a = answers.length > 1 ? answers.shift()! : answers[0];
      if (a instanceof Error) throw a;
      return a;
    },
    onOk: (r) => log.ok.push(r),
    idleMs: opts.idleMs,
    clock: time.clock,
    onChange: () => undefined,
  }));
  poller.send({ kind: 'begin', delayMs: 0 });
  return { poller, log, time };
}

describe('QR polling on a fake clock', () => {
  it.each<[string, Answer[], number, { phase: string; polls: number; ok: number; starts: number }]>([
    [
      'confirmed on the phone',
      [{ status: 'pending' }, { status: 'scanned', name: 'Айгүл' }, { status: 'ok' }],
      10 * QR_POLL_MS,
      { phase: 'scanned', polls: 3, ok: 1, starts: 1 },
    ],
    [
      'expired tickets restart silently, then the card asks',
      [{ status: 'expired' }],
      60_000,
      { phase: 'expired', polls: QR_SILENT_RESTARTS + 1, ok: 0, starts: QR_SILENT_RESTARTS + 1 },
    ],
    ['a refusal ends the card', [new ApiError('bad ticket', 400)], 10 * QR_POLL_MS, { phase: 'error', polls: 1, ok: 0, starts: 1 }],
    ['a denied log-in stops polling', [{ status: 'denied' }], 10 * QR_POLL_MS, { phase: 'denied', polls: 1, ok: 0, starts: 1 }],
    [
      'a busy cashier asks first and stops polling',
      [{ status: 'conflict', name: 'Бота', deviceName: 'Касса 2' }],
      10 * QR_POLL_MS,
      { phase: 'conflict', polls: 1, ok: 0, starts: 1 },
    ],
  ])('%s', async (_name, answers, ms, expected) => {
    const { poller, log, time } = rig(answers);
    await time.advance(ms);
    expect({ phase: poller.state.phase, polls: log.polls.length, ok: log.ok.length, starts: log.starts }).toEqual(expected);
  });

  it.each<[string, Error]>([
    ['no connection', new ApiError('fetch failed', 0)],
    ['a failing server', new ApiError('bad gateway', 502)],
    ['too many requests', new ApiError('slow down', 429)],
    ['a thrown non-server error', new TypeError('fetch failed')],
  ])('%s: polling goes on every 2 s', async (_name, error) => {
    const { poller, log, time } = rig([error]);
    await time.advance(5 * QR_POLL_MS);
    expect([poller.state.phase, log.polls.length]).toEqual(['pending', 5]);
  });

  it('a restart waits its delay and shows a new ticket', async () => {
    const { poller, log, time } = rig([{ status: 'expired' }, { status: 'pending' }]);
    await time.advance(QR_POLL_MS);
    expect([log.starts, poller.state.ticket?.id]).toEqual([1, 'q1']);
    await time.advance(QR_RESTART_DELAY_MS - 1);
    expect(log.starts).toBe(1);
    await time.advance(1);
    expect([log.starts, poller.state.ticket?.id, poller.state.restarts]).toEqual([2, 'q2', 1]);
  });

  it('with an idle pause the card restarts for as long as it is shown, and pauses when nobody is near', async () => {
    const { poller, log, time } = rig([{ status: 'expired' }], { idleMs: 60_000 });
    await time.advance(30_000);
    expect(log.starts).toBeGreaterThan(QR_SILENT_RESTARTS + 1);
    expect(poller.state.phase).toBe('pending');
    await time.advance(40_000);
    expect(poller.state.phase).toBe('paused');
    const polls = log.polls.length;
    await time.advance(10 * QR_POLL_MS);
    expect([log.polls.length, time.pending()]).toEqual([polls, 0]);
    poller.send({ kind: 'activity', now: time.clock.now() });
    await time.advance(0);
    expect([poller.state.phase, poller.state.restarts]).toEqual(['pending', 0]);
  });

  it.each<[string, Answer, string, number]>([
    ['taken over', { status: 'ok' }, 'conflict', 1],
    ['the ticket is gone meanwhile', { status: 'expired' }, 'expired', 0],
    ['still busy', { status: 'conflict' }, 'conflict', 0],
    ['refused', new ApiError('no', 403), 'error', 0],
  ])('take-over: %s', async (_name, answer, phase, ok) => {
    const { poller, log, time } = rig([{ status: 'conflict', name: 'Бота', deviceName: 'Касса 2' }], { takeover: answer });
    await time.advance(QR_POLL_MS);
    poller.send({ kind: 'takeover' });
    await time.advance(10 * QR_POLL_MS);
    expect([poller.state.phase, log.ok.length, log.takeovers, log.polls.length]).toEqual([phase, ok, 1, 1]);
  });

  it('a stopped card calls nothing more, and a late answer changes nothing', async () => {
    const { poller, log, time } = rig([{ status: 'pending' }]);
    await time.advance(QR_POLL_MS);
    poller.send({ kind: 'stopped' });
    await time.advance(10 * QR_POLL_MS);
    expect([log.polls.length, time.pending()]).toEqual([1, 0]);
  });
});

describe('QR machine: answers of an older generation', () => {
  const s = { ...initialQrState(0), gen: 3, phase: 'pending', ticket: ticket(1) };
  it.each<QrEvent>([
    { kind: 'ticket', gen: 2, ticket: ticket(2) },
    { kind: 'polled', gen: 2, result: { status: 'ok' } },
    { kind: 'pollFailed', gen: 2, error: new ApiError('no', 400) },
    { kind: 'takeoverAnswered', gen: 4, result: { status: 'ok' } },
    { kind: 'pollDue', gen: 2, now: 0 },
  ])('%j is ignored', (event) => {
    expect(qrStep(s, event)).toEqual({ state: s, effects: [] });
  });

  it('the failure says whether the server refused or was not reached', () => {
    const refused = new ApiError('bad', 404);
    expect(qrStep(s, { kind: 'startFailed', gen: 3, error: refused }).state.failure).toEqual({ kind: 'refused', error: refused });
    expect(qrStep(s, { kind: 'startFailed', gen: 3, error: new TypeError('x') }).state.failure).toEqual({ kind: 'noServer' });
  });
});
