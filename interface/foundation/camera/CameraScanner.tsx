// The camera preview box: reads bar codes into the same path as a hand scanner. Offered only
// outside the desktop shell, where the browser gives camera access.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../i18n';
import { useLatest } from '../ui/useLatest';
import { CameraSession, type CameraDeps, type CameraState } from './cameraSession';
import { pageCameraDeps } from './pageCamera';
import './camera.css';

export interface CameraScannerProps {
  onCode(text: string): void;
  onClose(): void;
  /** "dialog": fills the approval dialog's width at 16:9; else the sale screen's corner box. */
  variant?: 'corner' | 'dialog';
  /** The page's facilities unless a test gives its own. */
  deps?: CameraDeps;
}

export function CameraScanner({ onCode, onClose, variant = 'corner', deps }: CameraScannerProps) {
  const t = useTranslator();
  const videoRef = useRef<HTMLVideoElement>(null);
  const [state, setState] = useState<CameraState>('starting');
  const [flash, setFlash] = useState(false);
  const onCodeNow = useLatest(onCode);
  const sessionRef = useRef<CameraSession | null>(null);

  useEffect(() => {
    const video = videoRef.current;
    if (!video) return;
    const session = new CameraSession(deps ?? pageCameraDeps(), {
      video,
      state: setState,
      flash: setFlash,
      code: (text) => onCodeNow.current(text),
    });
    sessionRef.current = session;
    void session.start();
    return () => {
      session.stop();
      sessionRef.current = null;
    };
  }, [deps, onCodeNow]);

  const classes = ['camera-box', `camera-box--${variant}`, state === 'running' ? 'is-running' : '', flash ? 'is-flash' : ''].filter(Boolean).join(' ');
  return (
    <div class={classes} data-camera={state}>
      <video ref={videoRef} class="camera-box__video" muted playsInline autoPlay />
      {state === 'running' && <div class="camera-box__line" />}
      {state === 'denied' && (
        <div class="camera-box__note" role="alert">
          {t('cameraDenied')}
        </div>
      )}
      {state === 'paused' && (
        <button type="button" class="camera-box__note camera-box__resume" onClick={() => void sessionRef.current?.start()}>
          {t('cameraPaused')}
        </button>
      )}
      <button type="button" class="camera-box__close" aria-label={t('cameraOff')} title={t('cameraOff')} onClick={onClose}>
        ×
      </button>
    </div>
  );
}
