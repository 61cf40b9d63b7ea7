import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CodeFilter, IDLE_PAUSE_MS, ReleaseChain, inView, visiblePart, type Box } from './cameraRules';
import { CameraSession, type CameraDeps, type CameraState, type DetectedCode, type DetectorClass, type LibraryReader, type VideoLike } from './cameraSession';

// A 16:9 camera in the 4:3 corner box: the box shows video x 160…1120, the edges are cut away.
const VIDEO = { w: 1280, h: 720 };
const BOX = { w: 168, h: 126 };
const MIDDLE: Box = { x: 500, y: 300, w: 280, h: 120 };
const EDGE: Box = { x: 10, y: 300, w: 100, h: 120 };

describe('the visible part of a covered preview', () => {
  it.each([
    ['a code in the middle', MIDDLE, true],
    ['a code only in the cut-away left edge', EDGE, false],
    ['a code reaching 3% of the short side past the edge', { x: 160 - 21, y: 0, w: 100, h: 720 }, true],
    ['a code reaching further out', { x: 160 - 22, y: 0, w: 100, h: 720 }, false],
    ['a result without a box', null, true],
  ])('%s', (_what, code, seen) => {
    expect(inView(code, BOX, VIDEO)).toBe(seen);
  });

  it('accepts everything before the video or the box has a size', () => {
    expect(visiblePart({ w: 0, h: 0 }, VIDEO)).toBeNull();
    expect(inView(EDGE, BOX, { w: 0, h: 0 })).toBe(true);
  });
});

describe('a code in view is read once', () => {
  it('held 5 s: once; away 2 s and back: again; two codes alternating: each time', () => {
    const f = new CodeFilter();
    const held = Array.from({ length: 51 }, (_, i) => f.accept('4870000000017', i * 100));
    expect(held.filter(Boolean)).toHaveLength(1);
    expect(f.accept('4870000000017', 5_000 + 2_000)).toBe(true);

    const g = new CodeFilter();
    const seen: string[] = [];
    for (let t = 0; t < 4_000; t += 100) {
      const code = Math.floor(t / 500) % 2 === 0 ? 'A' : 'B';
      if (g.accept(code, t)) seen.push(code);
    }
    expect(seen).toEqual(['A', 'B', 'A', 'B', 'A', 'B', 'A', 'B']);
  });
});

/** A camera scene: what the detector sees at a time. */
type Scene = (ms: number) => DetectedCode[];
const code = (rawValue: string, b: Box = MIDDLE): DetectedCode => ({ rawValue, boundingBox: { x: b.x, y: b.y, width: b.w, height: b.h } });

function fakeVideo(): VideoLike {
  return {
    srcObject: null,
    muted: false,
    playsInline: false,
    videoWidth: VIDEO.w,
    videoHeight: VIDEO.h,
    clientWidth: BOX.w,
    clientHeight: BOX.h,
    readyState: 4,
    play: async () => undefined,
  };
}

function rig(options: { scene?: Scene; detector?: boolean; deny?: boolean; chain?: ReleaseChain; library?: LibraryReader } = {}) {
  const start = Date.now();
  const scene = options.scene ?? (() => []);
  const tracks: Array<{ stop: ReturnType<typeof vi.fn> }> = [];
  const Detector = class {
    static getSupportedFormats = async () => ['ean_13', 'qr_code'];
    constructor(readonly options: { formats: string[] }) {
      formats.push(...options.formats);
    }
    async detect() {
      return scene(Date.now() - start);
    }
  } as unknown as DetectorClass;
  const formats: string[] = [];
  const getUserMedia = vi.fn(async () => {
    if (options.deny) throw new DOMException('denied', 'NotAllowedError');
    const track = { stop: vi.fn() };
    tracks.push(track);
    return { getTracks: () => [track] } as unknown as MediaStream;
  });
  const loadLibrary = vi.fn(async () => options.library!);
  const vibrate = vi.fn();
  const deps: CameraDeps = {
    getUserMedia,
    detector: options.detector === false ? null : Detector,
    loadLibrary,
    chain: options.chain ?? new ReleaseChain(),
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    frame: (run) => setTimeout(run, 16),
    cancelFrame: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    vibrate,
  };
  const codes: string[] = [];
  const states: CameraState[] = [];
  const flashes: boolean[] = [];
  const session = new CameraSession(deps, { video: fakeVideo(), state: (s) => states.push(s), flash: (on) => flashes.push(on), code: (c) => codes.push(c) });
  return { session, deps, codes, states, flashes, tracks, getUserMedia, loadLibrary, vibrate, formats };
}

describe('the camera session', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('delivers a code held 5 s once and again after 2 s away, flashing and vibrating each time', async () => {
    const r = rig({ scene: (t) => (t < 5_000 || (t >= 7_000 && t < 8_000) ? [code('4870000000017')] : []) });
    void r.session.start();
    await vi.advanceTimersByTimeAsync(9_000);
    expect(r.codes).toEqual(['4870000000017', '4870000000017']);
    expect(r.flashes).toEqual([true, false, true, false]);
    expect(r.vibrate).toHaveBeenCalledWith(70);
    expect(r.formats).toEqual(['ean_13']);
    r.session.stop();
  });

  it('delivers two codes alternating every 500 ms each time they appear', async () => {
    const r = rig({ scene: (t) => [code(Math.floor(t / 500) % 2 === 0 ? 'A' : 'B')] });
    void r.session.start();
    await vi.advanceTimersByTimeAsync(3_990);
    expect(r.codes).toEqual(['A', 'B', 'A', 'B', 'A', 'B', 'A', 'B']);
    r.session.stop();
  });

  it('ignores a code only in the cut-away edge and takes the first one in view', async () => {
    const r = rig({ scene: (t) => (t < 1_000 ? [code('EDGE', EDGE)] : [code('EDGE', EDGE), code('SEEN')]) });
    void r.session.start();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(r.codes).toEqual(['SEEN']);
    r.session.stop();
  });

  it('reads through the library, loaded only at start, when the browser has no detector', async () => {
    let emit: (text: string, box: Box | null) => void = () => undefined;
    const stop = vi.fn();
    const library: LibraryReader = {
      start: async (_video, onResult) => {
        emit = onResult;
        return { stop };
      },
    };
    const r = rig({ detector: false, library });
    expect(r.loadLibrary).not.toHaveBeenCalled();
    void r.session.start();
    await vi.advanceTimersByTimeAsync(10);
    expect(r.loadLibrary).toHaveBeenCalledTimes(1);
    emit('EDGE', EDGE);
    emit('4870000000017', MIDDLE);
    emit('4870000000017', MIDDLE);
    expect(r.codes).toEqual(['4870000000017']);
    r.session.stop();
    expect(stop).toHaveBeenCalled();
    expect(r.tracks[0].stop).toHaveBeenCalled();
  });

  it('a preview opened right after another asks for the camera 400 ms after the first let go', async () => {
    const chain = new ReleaseChain((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
    const first = rig({ chain });
    void first.session.start();
    await vi.advanceTimersByTimeAsync(50);
    const second = rig({ chain });
    first.session.stop();
    expect(first.tracks[0].stop).toHaveBeenCalled();
    void second.session.start();
    await vi.advanceTimersByTimeAsync(399);
    expect(second.getUserMedia).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(second.getUserMedia).toHaveBeenCalledTimes(1);
    second.session.stop();
  });

  it('pauses after 45 s without a code, and starts again when pressed', async () => {
    const r = rig({ scene: (t) => (t >= 10_000 && t < 10_100 ? [code('A')] : []) });
    void r.session.start();
    // The code at 10 s restarts the idle time: the pause comes 45 s after it.
    await vi.advanceTimersByTimeAsync(10_100 + IDLE_PAUSE_MS - 200);
    expect(r.states.at(-1)).toBe('running');
    expect(r.tracks[0].stop).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(200);
    expect(r.states.at(-1)).toBe('paused');
    expect(r.tracks[0].stop).toHaveBeenCalled();
    void r.session.start();
    await vi.advanceTimersByTimeAsync(500);
    expect(r.states.at(-1)).toBe('running');
    expect(r.getUserMedia).toHaveBeenCalledTimes(2);
    r.session.stop();
  });

  it('shows the refusal and lets the next preview have the camera', async () => {
    const chain = new ReleaseChain((ms) => new Promise((resolve) => setTimeout(resolve, ms)));
    const denied = rig({ deny: true, chain });
    void denied.session.start();
    await vi.advanceTimersByTimeAsync(10);
    expect(denied.states).toEqual(['starting', 'denied']);
    const next = rig({ chain });
    void next.session.start();
    await vi.advanceTimersByTimeAsync(400);
    expect(next.states.at(-1)).toBe('running');
    next.session.stop();
  });
});
