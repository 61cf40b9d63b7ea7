// The page's camera facilities for the scanner: capture, the native detector where the browser
// has one, frames, timers and vibration.
import { isDesktop } from '../platform/shell';
import { cameraChain } from './cameraRules';
import type { CameraDeps, DetectorClass } from './cameraSession';
import { loadDecoderLibrary } from './decoderLibrary';

/** True when the browser offers camera capture. */
export function canUseCamera(): boolean {
  return typeof globalThis.navigator?.mediaDevices?.getUserMedia === 'function';
}

/** The camera controls are offered only outside the desktop shell, where capture exists. */
export function cameraOffered(): boolean {
  return !isDesktop() && canUseCamera();
}

const CAMERA_KEY = 'zoziz:camera';

/** Whether the sale screen shows the scanner: "on" in the browser's storage. */
export function cameraWanted(): boolean {
  try {
    return globalThis.localStorage?.getItem(CAMERA_KEY) === 'on';
  } catch {
    return false;
  }
}

export function setCameraWanted(on: boolean): void {
  try {
    globalThis.localStorage?.setItem(CAMERA_KEY, on ? 'on' : 'off');
  } catch {
    // Storage refused: the choice lasts for this page only.
  }
}

export function pageCameraDeps(): CameraDeps {
  const detector = (globalThis as { BarcodeDetector?: DetectorClass }).BarcodeDetector ?? null;
  return {
    getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
    detector,
    loadLibrary: loadDecoderLibrary,
    chain: cameraChain,
    now: () => performance.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    frame: (run) => requestAnimationFrame(run),
    cancelFrame: (handle) => cancelAnimationFrame(handle as number),
    vibrate: (ms) => {
      try {
        navigator.vibrate?.(ms);
      } catch {
        // Vibration is a courtesy; a refusal changes nothing.
      }
    },
  };
}
