// One preview's life: take the camera in turn, read codes with the browser's own detector or the
// decoding library, hand each new code on, pause when idle and give the camera back.
import {
  CAMERA_CONSTRAINTS,
  CodeFilter,
  DETECTOR_FORMATS,
  DETECT_GAP_MS,
  FLASH_MS,
  IDLE_PAUSE_MS,
  VIBRATE_MS,
  inView,
  type Box,
  type CameraHold,
  type ReleaseChain,
} from './cameraRules';

export type CameraState = 'starting' | 'running' | 'denied' | 'paused';

/** What the session needs of the video element. */
export interface VideoLike {
  srcObject: MediaProvider | null;
  muted: boolean;
  playsInline: boolean;
  readonly videoWidth: number;
  readonly videoHeight: number;
  readonly clientWidth: number;
  readonly clientHeight: number;
  readonly readyState: number;
  play(): Promise<void>;
}

export interface DetectedCode {
  rawValue: string;
  boundingBox?: { x: number; y: number; width: number; height: number };
}

/** The browser's native bar-code detector, where it has one. */
export interface DetectorClass {
  new (options: { formats: string[] }): { detect(source: VideoLike): Promise<DetectedCode[]> };
  getSupportedFormats(): Promise<string[]>;
}

/** The decoding library, reading continuously from a playing video. */
export interface LibraryReader {
  start(video: VideoLike, onResult: (text: string, box: Box | null) => void): Promise<{ stop(): void }>;
}

export interface CameraDeps {
  getUserMedia(constraints: MediaStreamConstraints): Promise<MediaStream>;
  detector: DetectorClass | null;
  loadLibrary(): Promise<LibraryReader>;
  chain: ReleaseChain;
  now(): number;
  setTimer(run: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
  frame(run: () => void): unknown;
  cancelFrame(handle: unknown): void;
  vibrate?(ms: number): void;
}

export interface CameraView {
  video: VideoLike;
  state(state: CameraState): void;
  flash(on: boolean): void;
  code(text: string): void;
}

/** HAVE_CURRENT_DATA: the video has a frame to look at. */
const HAVE_CURRENT_DATA = 2;

export class CameraSession {
  private readonly filter = new CodeFilter();
  private hold: CameraHold | null = null;
  private stream: MediaStream | null = null;
  private stopEngine: (() => void) | null = null;
  private idle: unknown = null;
  /** Bumped by every start and stop: work of an older start that finishes late is dropped. */
  private run = 0;

  constructor(
    private readonly deps: CameraDeps,
    private readonly view: CameraView,
  ) {}

  async start(): Promise<void> {
    this.release();
    const run = ++this.run;
    this.view.state('starting');
    const hold = this.deps.chain.take();
    this.hold = hold;
    await hold.ready;
    if (run !== this.run) return;
    let stream: MediaStream;
    try {
      stream = await this.deps.getUserMedia(CAMERA_CONSTRAINTS);
    } catch {
      if (run !== this.run) return;
      this.release();
      this.view.state('denied');
      return;
    }
    if (run !== this.run) {
      for (const track of stream.getTracks()) track.stop();
      return;
    }
    this.stream = stream;
    const video = this.view.video;
    video.muted = true;
    video.playsInline = true;
    video.srcObject = stream;
    await video.play().catch(() => undefined);
    if (run !== this.run) return;
    this.view.state('running');
    this.armIdle();
    try {
      await this.startEngine(run);
    } catch (e) {
      console.error('[camera]', e);
    }
  }

  /** Closing the preview. */
  stop(): void {
    this.run += 1;
    this.release();
  }

  private pause(): void {
    this.stop();
    this.view.state('paused');
  }

  private armIdle(): void {
    this.deps.clearTimer(this.idle);
    this.idle = this.deps.setTimer(() => this.pause(), IDLE_PAUSE_MS);
  }

  /** Stops reading and the tracks; the chain lets the next preview in a moment later. */
  private release(): void {
    this.stopEngine?.();
    this.stopEngine = null;
    if (this.stream) for (const track of this.stream.getTracks()) track.stop();
    this.stream = null;
    if (this.view.video.srcObject) this.view.video.srcObject = null;
    this.deps.clearTimer(this.idle);
    this.idle = null;
    this.hold?.release();
    this.hold = null;
  }

  private seen(text: string, box: Box | null, run: number): boolean {
    if (run !== this.run || !text) return false;
    const video = this.view.video;
    if (!inView(box, { w: video.clientWidth, h: video.clientHeight }, { w: video.videoWidth, h: video.videoHeight })) return false;
    if (this.filter.accept(text, this.deps.now())) {
      this.armIdle();
      this.view.flash(true);
      this.deps.setTimer(() => this.view.flash(false), FLASH_MS);
      this.deps.vibrate?.(VIBRATE_MS);
      this.view.code(text);
    }
    return true;
  }

  private async startEngine(run: number): Promise<void> {
    const Detector = this.deps.detector;
    const supported = Detector ? await Detector.getSupportedFormats().catch(() => [] as string[]) : [];
    const formats = DETECTOR_FORMATS.filter((f) => supported.includes(f));
    if (run !== this.run) return;
    if (Detector && formats.length > 0) return this.detectNatively(new Detector({ formats }), run);
    const reader = await this.deps.loadLibrary();
    if (run !== this.run) return;
    const controls = await reader.start(this.view.video, (text, box) => void this.seen(text, box, run));
    if (run !== this.run) controls.stop();
    else this.stopEngine = () => controls.stop();
  }

  /** One detection at a time on animation frames, at least DETECT_GAP_MS apart, on a current frame. */
  private detectNatively(detector: InstanceType<DetectorClass>, run: number): void {
    let busy = false;
    let last = -Infinity;
    let handle: unknown = null;
    const tick = () => {
      if (run !== this.run) return;
      handle = this.deps.frame(tick);
      const now = this.deps.now();
      if (busy || now - last < DETECT_GAP_MS || this.view.video.readyState < HAVE_CURRENT_DATA) return;
      busy = true;
      last = now;
      detector
        .detect(this.view.video)
        .then(
          (found) => {
            for (const code of found) {
              const b = code.boundingBox;
              if (this.seen(code.rawValue, b ? { x: b.x, y: b.y, w: b.width, h: b.height } : null, run)) break;
            }
          },
          () => undefined,
        )
        .finally(() => (busy = false));
    };
    handle = this.deps.frame(tick);
    this.stopEngine = () => this.deps.cancelFrame(handle);
  }
}
