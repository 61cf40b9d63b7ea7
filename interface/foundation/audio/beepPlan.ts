// The four sounds of the sale screen, as tones on a time line (milliseconds from the start).

export type SoundName = 'ok' | 'notFound' | 'newItem' | 'choose';

export interface Tone {
  wave: OscillatorType;
  freq: number;
  startMs: number;
  durMs: number;
  gain: number;
  /** "flat": 3 ms rise, hold, 6 ms fall; "decay": exponential fall to 0.001 over the tone. */
  envelope: 'flat' | 'decay';
}

export const NOTE_GAP_MS = 40;
export const OK_RISE_MS = 3;
export const OK_FALL_MS = 6;
export const OK_TAIL_MS = 10;
export const DECAY_FLOOR = 0.001;

const SEQUENCES: Readonly<Record<Exclude<SoundName, 'ok'>, { wave: OscillatorType; gain: number; notes: [number, number][] }>> = {
  notFound: {
    wave: 'square',
    gain: 0.18,
    notes: [
      [330, 180],
      [220, 260],
    ],
  },
  newItem: {
    wave: 'triangle',
    gain: 0.22,
    notes: [
      [660, 110],
      [990, 110],
      [1320, 220],
    ],
  },
  choose: {
    wave: 'triangle',
    gain: 0.2,
    notes: [
      [880, 90],
      [660, 90],
      [880, 90],
      [660, 140],
    ],
  },
};

export function soundPlan(name: SoundName): Tone[] {
  if (name === 'ok') return [{ wave: 'square', freq: 2730, startMs: 0, durMs: 95, gain: 0.16, envelope: 'flat' }];
  const seq = SEQUENCES[name];
  const tones: Tone[] = [];
  let at = 0;
  for (const [freq, durMs] of seq.notes) {
    tones.push({ wave: seq.wave, freq, startMs: at, durMs, gain: seq.gain, envelope: 'decay' });
    at += durMs + NOTE_GAP_MS;
  }
  return tones;
}

/** From the first tone's start to the last tone's end. */
export function planLength(tones: readonly Tone[]): number {
  return tones.reduce((end, t) => Math.max(end, t.startMs + t.durMs), 0);
}
