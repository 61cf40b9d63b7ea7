// The transfer-payment QR the customer scans to pay the card part by bank transfer. The SVG is
// drawn by the register itself from the code's modules; no outside text goes into its markup.
import { useMemo } from 'preact/hooks';
import { transferQrSvg } from './qr/receiptQr';

export function TransferQr({ address, label }: { address: string; label: string }) {
  const svg = useMemo(() => transferQrSvg(address), [address]);
  return <div class="pay-qr-image" role="img" aria-label={label} dangerouslySetInnerHTML={{ __html: svg }} />;
}
