// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { kk } from '../i18n';
import { CameraScanner } from './CameraScanner';
import { IDLE_PAUSE_MS, ReleaseChain } from './cameraRules';
import type { CameraDeps } from './cameraSession';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function deps(getUserMedia: CameraDeps['getUserMedia']): CameraDeps {
  return {
    getUserMedia,
    detector: null,
    loadLibrary: async () => ({ start: async () => ({ stop: () => undefined }) }),
    chain: new ReleaseChain(async () => undefined),
    now: () => Date.now(),
    setTimer: (run, ms) => setTimeout(run, ms),
    clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    frame: (run) => setTimeout(run, 16),
    cancelFrame: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
}

// The video element takes only the engine's own stream type; this one has no tracks to stop.
const stream = () =>
  new (class extends MediaStream {
    override getTracks(): MediaStreamTrack[] {
      return [];
    }
  })();

describe('the camera box', () => {
  it('shows the refusal in place of the preview, and its close button calls back', async () => {
    vi.useFakeTimers();
    const onClose = vi.fn();
    render(<CameraScanner onCode={() => undefined} onClose={onClose} deps={deps(() => Promise.reject(new Error('denied')))} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(screen.getByText(kk.cameraDenied)).toBeTruthy();
    fireEvent.click(screen.getByLabelText(kk.cameraOff));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('pauses when idle and starts again when the paused box is pressed', async () => {
    vi.useFakeTimers();
    const getUserMedia = vi.fn(async () => stream());
    render(<CameraScanner onCode={() => undefined} onClose={() => undefined} deps={deps(getUserMedia)} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.querySelector('[data-camera="running"] .camera-box__line')).not.toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(IDLE_PAUSE_MS);
    });
    fireEvent.click(screen.getByText(kk.cameraPaused));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10);
    });
    expect(document.querySelector('[data-camera="running"]')).not.toBeNull();
    expect(getUserMedia).toHaveBeenCalledTimes(2);
  });
});
