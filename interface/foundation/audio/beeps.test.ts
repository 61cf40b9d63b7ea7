import { describe, expect, it } from 'vitest';
import { planLength, soundPlan } from './beepPlan';
import { BeepPlayer, scheduleTones } from './beeps';
import type { AudioContextLike } from './beeps';

describe('soundPlan', () => {
  it.each([
    { name: 'ok' as const, tones: 1, total: 95, freqs: [2730] },
    { name: 'notFound' as const, tones: 2, total: 480, freqs: [330, 220] },
    { name: 'newItem' as const, tones: 3, total: 520, freqs: [660, 990, 1320] },
    { name: 'choose' as const, tones: 4, total: 530, freqs: [880, 660, 880, 660] },
  ])('$name: $tones tones over $total ms', ({ name, tones, total, freqs }) => {
    const plan = soundPlan(name);
    expect(plan).toHaveLength(tones);
    expect(planLength(plan)).toBe(total);
    expect(plan.map((t) => t.freq)).toEqual(freqs);
  });
});

/** A fake context recording what was scheduled; `resumeTo` is the state a resume leads to (or never). */
class FakeContext implements AudioContextLike {
  state: string;
  currentTime = 10;
  destination = {} as AudioNode;
  oscillators: { type: string; start?: number; stop?: number; ramps: [string, number, number][] }[] = [];
  resumes = 0;
  closed = false;
  sources = 0;
  constructor(
    state: string,
    private readonly resumeTo: string | 'hang',
  ) {
    this.state = state;
  }
  resume(): Promise<void> {
    this.resumes++;
    if (this.resumeTo === 'hang') return new Promise(() => {});
    this.state = this.resumeTo;
    return Promise.resolve();
  }
  close(): Promise<void> {
    this.closed = true;
    this.state = 'closed';
    return Promise.resolve();
  }
  createOscillator(): OscillatorNode {
    const rec = { type: '', ramps: [] as [string, number, number][] } as FakeContext['oscillators'][number];
    this.oscillators.push(rec);
    return {
      set type(v: string) {
        rec.type = v;
      },
      frequency: { setValueAtTime: () => {} },
      connect: () => {},
      start: (t: number) => void (rec.start = t),
      stop: (t: number) => void (rec.stop = t),
    } as unknown as OscillatorNode;
  }
  createGain(): GainNode {
    const osc = () => this.oscillators[this.oscillators.length - 1];
    const param = {
      setValueAtTime: (v: number, t: number) => osc().ramps.push(['set', v, t]),
      linearRampToValueAtTime: (v: number, t: number) => osc().ramps.push(['lin', v, t]),
      exponentialRampToValueAtTime: (v: number, t: number) => osc().ramps.push(['exp', v, t]),
    };
    return { gain: param, connect: () => {} } as unknown as GainNode;
  }
  createBuffer(): AudioBuffer {
    return {} as AudioBuffer;
  }
  createBufferSource(): AudioBufferSourceNode {
    this.sources++;
    return { connect: () => {}, start: () => {} } as unknown as AudioBufferSourceNode;
  }
}

const near = (xs: number[]) => xs.map((x) => Math.round(x * 1e6) / 1e6);

describe('scheduleTones', () => {
  it('ok: 3 ms rise to 0.16, hold until 6 ms before the end, stop 10 ms after', () => {
    const ctx = new FakeContext('running', 'running');
    scheduleTones(ctx, soundPlan('ok'));
    const [o] = ctx.oscillators;
    expect(o.type).toBe('square');
    expect(o.ramps.map(([k]) => k)).toEqual(['set', 'lin', 'set', 'lin']);
    expect(near(o.ramps.map(([, v]) => v))).toEqual([0, 0.16, 0.16, 0]);
    expect(near(o.ramps.map(([, , t]) => t - 10))).toEqual([0, 0.003, 0.089, 0.095]);
    expect(near([o.start! - 10, o.stop! - 10])).toEqual([0, 0.105]);
  });

  it('a note sequence decays each note and leaves 40 ms between notes', () => {
    const ctx = new FakeContext('running', 'running');
    scheduleTones(ctx, soundPlan('notFound'));
    expect(near(ctx.oscillators.map((o) => o.start! - 10))).toEqual([0, 0.22]);
    expect(ctx.oscillators[1].ramps).toEqual([
      ['set', 0.18, expect.closeTo(10.22, 6)],
      ['exp', 0.001, expect.closeTo(10.48, 6)],
    ]);
  });

  it('two ok beeps each get their own oscillator', () => {
    const ctx = new FakeContext('running', 'running');
    scheduleTones(ctx, soundPlan('ok'));
    scheduleTones(ctx, soundPlan('ok'));
    expect(ctx.oscillators).toHaveLength(2);
  });
});

describe('BeepPlayer.acquire', () => {
  const instantWait = () => Promise.resolve();

  it.each([
    { name: 'running context is reused', contexts: [['running', 'running']], got: 0, made: 1, resumes: [0] },
    { name: 'suspended context resumes', contexts: [['suspended', 'running']], got: 0, made: 1, resumes: [1] },
    {
      name: 'a hung resume is replaced by a running one',
      contexts: [
        ['suspended', 'hang'],
        ['running', 'running'],
      ],
      got: 1,
      made: 2,
      resumes: [1, 0],
    },
    {
      name: 'the new one gets one more resume',
      contexts: [
        ['suspended', 'hang'],
        ['suspended', 'running'],
      ],
      got: 1,
      made: 2,
      resumes: [1, 1],
    },
    {
      name: 'both fail: the sound is dropped',
      contexts: [
        ['suspended', 'hang'],
        ['suspended', 'hang'],
      ],
      got: null,
      made: 2,
      resumes: [1, 1],
    },
  ])('$name', async ({ contexts, got, made, resumes }) => {
    const made_: FakeContext[] = [];
    const player = new BeepPlayer(() => {
      const [state, to] = contexts[made_.length];
      const c = new FakeContext(state, to);
      made_.push(c);
      return c;
    }, instantWait);
    const ctx = await player.acquire();
    expect(ctx === null ? null : made_.indexOf(ctx as FakeContext)).toBe(got);
    expect(made_).toHaveLength(made);
    expect(made_.map((c) => c.resumes)).toEqual(resumes);
    if (made === 2) expect(made_[0].closed).toBe(true);
  });

  it('no audio in this browser: silent, no failure', async () => {
    const player = new BeepPlayer(() => null, instantWait);
    expect(await player.acquire()).toBeNull();
    await expect(player.play('ok')).resolves.toBeUndefined();
  });

  it('a closed context is made anew on the next use', async () => {
    const all: FakeContext[] = [];
    const player = new BeepPlayer(() => {
      const c = new FakeContext('running', 'running');
      all.push(c);
      return c;
    }, instantWait);
    await player.acquire();
    await all[0].close();
    expect(await player.acquire()).toBe(all[1]);
  });
});

describe('BeepPlayer.unlock', () => {
  it('wakes a suspended context with one silent sample', () => {
    const ctx = new FakeContext('suspended', 'running');
    const player = new BeepPlayer(() => ctx);
    player.unlock();
    expect([ctx.resumes, ctx.sources]).toEqual([1, 1]);
    player.unlock();
    expect([ctx.resumes, ctx.sources]).toEqual([1, 1]);
  });

  it('replaces a context the system interrupted', () => {
    const made: FakeContext[] = [new FakeContext('interrupted', 'hang'), new FakeContext('running', 'running')];
    let i = 0;
    const player = new BeepPlayer(() => made[i++]);
    player.current();
    player.unlock();
    expect(made[0].closed).toBe(true);
    expect(player.current()).toBe(made[1]);
  });
});
