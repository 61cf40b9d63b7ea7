// The camera scanner's rules without any device: which codes are read, when a sighting counts as
// a new code, which part of the video the cashier actually sees, and the camera hand-over chain.

/** The formats read, by the native detector's names. */
export const DETECTOR_FORMATS = ['ean_13', 'ean_8', 'upc_a', 'upc_e', 'code_128', 'code_39', 'itf'] as const;

/** A code seen again within this time of its last sighting is the same code still in view. */
export const REPEAT_MS = 1_500;
/** No accepted code for this long switches the camera off. */
export const IDLE_PAUSE_MS = 45_000;
/** The next preview asks for the camera this long after the previous one stopped its tracks. */
export const RELEASE_GAP_MS = 400;
/** Native detection: at least this long between two detections. */
export const DETECT_GAP_MS = 30;
/** The decoding library: this long between two attempts. */
export const LIBRARY_GAP_MS = 120;
export const FLASH_MS = 250;
export const VIBRATE_MS = 70;

/** The stream asked for: no audio, the rear camera preferred, ideally 1280 × 720 at 30 fps and never more. */
export const CAMERA_CONSTRAINTS: MediaStreamConstraints = {
  audio: false,
  video: {
    facingMode: { ideal: 'environment' },
    width: { ideal: 1280 },
    height: { ideal: 720 },
    frameRate: { ideal: 30, max: 30 },
  },
};

export interface Size {
  w: number;
  h: number;
}

export interface Box {
  x: number;
  y: number;
  w: number;
  h: number;
}

/**
 * The part of the video a box shows when the video is scaled to cover it: the middle, as wide
 * and high as the box divided by the cover scale. Null before either has a size.
 */
export function visiblePart(box: Size, video: Size): Box | null {
  if (!(box.w > 0 && box.h > 0 && video.w > 0 && video.h > 0)) return null;
  const scale = Math.max(box.w / video.w, box.h / video.h);
  const w = box.w / scale;
  const h = box.h / scale;
  return { x: (video.w - w) / 2, y: (video.h - h) / 2, w, h };
}

/** A code's box counts when it lies inside the visible part, widened on every side by 3% of its smaller side. */
export function inView(code: Box | null | undefined, box: Size, video: Size): boolean {
  const part = visiblePart(box, video);
  if (!part || !code) return true;
  const margin = 0.03 * Math.min(part.w, part.h);
  return code.x >= part.x - margin && code.y >= part.y - margin && code.x + code.w <= part.x + part.w + margin && code.y + code.h <= part.y + part.h + margin;
}

/** The bounding box of a decoder's corner points. */
export function boxOfPoints(points: ReadonlyArray<{ x: number; y: number }>): Box | null {
  if (points.length === 0) return null;
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
}

/**
 * Reads each code once while it stays in view: a sighting of the last accepted code within
 * REPEAT_MS of its previous sighting only refreshes that time.
 */
export class CodeFilter {
  private last: { code: string; seenAt: number } | null = null;

  accept(code: string, now: number): boolean {
    if (this.last && this.last.code === code && now - this.last.seenAt < REPEAT_MS) {
      this.last.seenAt = now;
      return false;
    }
    this.last = { code, seenAt: now };
    return true;
  }
}

export type Wait = (ms: number) => Promise<void>;
const wait: Wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** One hold of the camera: `ready` once the previous holder has let go, `release` lets go. */
export interface CameraHold {
  ready: Promise<void>;
  release(): void;
}

/**
 * Hands the camera from one preview to the next: a new hold is ready RELEASE_GAP_MS after the
 * previous one released, since some devices refuse a camera whose tracks have just stopped.
 */
export class ReleaseChain {
  private tail: Promise<void> = Promise.resolve();

  constructor(private readonly pause: Wait = wait) {}

  take(): CameraHold {
    let release!: () => void;
    const released = new Promise<void>((resolve) => (release = resolve));
    const ready = this.tail;
    this.tail = Promise.all([ready, released]).then(() => this.pause(RELEASE_GAP_MS));
    let done = false;
    return {
      ready,
      release: () => {
        if (done) return;
        done = true;
        release();
      },
    };
  }
}

/** The one chain of the page. */
export const cameraChain = new ReleaseChain();
