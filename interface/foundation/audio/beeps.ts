// Sounds through Web Audio. One context for the interface, kept alive and unlocked on every
// press so that a beep starts within the key press that caused it.
import { isDesktop } from '../platform/shell';
import { audioContextClass } from '../platform/browser';
import { DECAY_FLOOR, OK_FALL_MS, OK_RISE_MS, OK_TAIL_MS, soundPlan } from './beepPlan';
import type { SoundName, Tone } from './beepPlan';

/** The part of an AudioContext this module uses. */
export interface AudioContextLike {
  readonly state: string;
  readonly currentTime: number;
  readonly destination: AudioNode;
  resume(): Promise<void>;
  close(): Promise<void>;
  createOscillator(): OscillatorNode;
  createGain(): GainNode;
  createBuffer(channels: number, length: number, sampleRate: number): AudioBuffer;
  createBufferSource(): AudioBufferSourceNode;
}

export const RESUME_WAIT_MS = 300;
const SILENT_RATE = 22050;

export type Sleep = (ms: number) => Promise<void>;
const sleep: Sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function browserContext(): AudioContextLike | null {
  const Ctor = audioContextClass<AudioContextLike>();
  if (!Ctor) return null;
  try {
    return new Ctor();
  } catch {
    return null;
  }
}

export class BeepPlayer {
  private ctx: AudioContextLike | null = null;

  constructor(
    private readonly create: () => AudioContextLike | null = browserContext,
    private readonly wait: Sleep = sleep,
  ) {}

  /** The current context, made anew when there is none or the last one was closed. */
  current(): AudioContextLike | null {
    if (!this.ctx || this.ctx.state === 'closed') this.ctx = this.create();
    return this.ctx;
  }

  private async resumeWithin(ctx: AudioContextLike): Promise<boolean> {
    let resumed: Promise<unknown>;
    try {
      resumed = ctx.resume().catch(() => undefined);
    } catch {
      resumed = Promise.resolve();
    }
    await Promise.race([resumed, this.wait(RESUME_WAIT_MS)]);
    return ctx.state === 'running';
  }

  private drop(ctx: AudioContextLike): void {
    if (this.ctx !== ctx) return;
    this.ctx = null;
    try {
      void ctx.close().catch(() => undefined);
    } catch {
      // Already unusable.
    }
  }

  /** A running context to play on, or null: at most two resume attempts of 300 ms each. */
  async acquire(): Promise<AudioContextLike | null> {
    const ctx = this.current();
    if (!ctx) return null;
    if (ctx.state === 'running') return ctx;
    if (await this.resumeWithin(ctx)) return ctx;
    this.drop(ctx);
    const fresh = this.current();
    if (!fresh) return null;
    if (fresh.state === 'running') return fresh;
    return (await this.resumeWithin(fresh)) ? fresh : null;
  }

  /** On every press: replace an interrupted context, and wake one that is not running with a silent sample. */
  unlock(): void {
    try {
      if (this.ctx?.state === 'interrupted') this.drop(this.ctx);
      const ctx = this.current();
      if (!ctx || ctx.state === 'running') return;
      void ctx.resume().catch(() => undefined);
      const src = ctx.createBufferSource();
      src.buffer = ctx.createBuffer(1, 1, SILENT_RATE);
      src.connect(ctx.destination);
      src.start(0);
    } catch {
      // No audio on this machine: beeps stay silent.
    }
  }

  /** Closes the context (a hidden browser page must not hold the audio device). */
  suspendForHiddenPage(): void {
    if (this.ctx) this.drop(this.ctx);
  }

  async play(name: SoundName): Promise<void> {
    try {
      const ctx = await this.acquire();
      if (ctx) scheduleTones(ctx, soundPlan(name));
    } catch {
      // A sound that cannot start is dropped.
    }
  }
}

/** Each tone gets its own oscillator and gain, so overlapping beeps all sound. */
export function scheduleTones(ctx: AudioContextLike, tones: readonly Tone[]): void {
  const t0 = ctx.currentTime;
  for (const tone of tones) {
    const start = t0 + tone.startMs / 1000;
    const end = start + tone.durMs / 1000;
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = tone.wave;
    osc.frequency.setValueAtTime(tone.freq, start);
    if (tone.envelope === 'flat') {
      gain.gain.setValueAtTime(0, start);
      gain.gain.linearRampToValueAtTime(tone.gain, start + OK_RISE_MS / 1000);
      gain.gain.setValueAtTime(tone.gain, end - OK_FALL_MS / 1000);
      gain.gain.linearRampToValueAtTime(0, end);
    } else {
      gain.gain.setValueAtTime(tone.gain, start);
      gain.gain.exponentialRampToValueAtTime(DECAY_FLOOR, end);
    }
    osc.connect(gain);
    gain.connect(ctx.destination);
    osc.start(start);
    osc.stop(tone.envelope === 'flat' ? end + OK_TAIL_MS / 1000 : end);
  }
}

const player = new BeepPlayer();

/** Listens (before anything else sees them) to presses that unlock audio. */
export function installBeepUnlock(target: Window & typeof globalThis = window, p: BeepPlayer = player): () => void {
  const unlock = () => p.unlock();
  const onVisibility = () => {
    if (target.document.visibilityState === 'hidden' && !isDesktop()) p.suspendForHiddenPage();
  };
  target.addEventListener('pointerdown', unlock, true);
  target.addEventListener('keydown', unlock, true);
  target.document.addEventListener('visibilitychange', onVisibility);
  return () => {
    target.removeEventListener('pointerdown', unlock, true);
    target.removeEventListener('keydown', unlock, true);
    target.document.removeEventListener('visibilitychange', onVisibility);
  };
}

if (typeof window !== 'undefined' && typeof window.addEventListener === 'function') installBeepUnlock();

/** Fire and forget; silent when audio is unavailable. */
export const Beeps = {
  ok: () => void player.play('ok'),
  notFound: () => void player.play('notFound'),
  newItem: () => void player.play('newItem'),
  choose: () => void player.play('choose'),
};
