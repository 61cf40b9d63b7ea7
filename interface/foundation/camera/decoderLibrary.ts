// The decoding library for browsers without a native bar-code detector, imported only when a
// preview starts so the register's first paint never waits for it.
import { boxOfPoints, LIBRARY_GAP_MS } from './cameraRules';
import type { LibraryReader } from './cameraSession';

export async function loadDecoderLibrary(): Promise<LibraryReader> {
  const [{ BrowserMultiFormatReader }, { BarcodeFormat, DecodeHintType }] = await Promise.all([import('@zxing/browser'), import('@zxing/library')]);
  const formats = [
    BarcodeFormat.EAN_13,
    BarcodeFormat.EAN_8,
    BarcodeFormat.UPC_A,
    BarcodeFormat.UPC_E,
    BarcodeFormat.CODE_128,
    BarcodeFormat.CODE_39,
    BarcodeFormat.ITF,
  ];
  const reader = new BrowserMultiFormatReader(new Map([[DecodeHintType.POSSIBLE_FORMATS, formats]]), {
    delayBetweenScanAttempts: LIBRARY_GAP_MS,
    delayBetweenScanSuccess: LIBRARY_GAP_MS,
  });
  return {
    async start(video, onResult) {
      // The library reads frames off the page's own element; the session's video is always one.
      if (!(video instanceof HTMLVideoElement)) throw new Error('the decoding library reads only a video element of the page');
      const controls = await reader.decodeFromVideoElement(video, (result) => {
        if (!result) return;
        onResult(result.getText(), boxOfPoints(result.getResultPoints().map((p) => ({ x: p.getX(), y: p.getY() }))));
      });
      return { stop: () => controls.stop() };
    },
  };
}
