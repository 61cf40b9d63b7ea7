// The transfer-payment QR the customer scans to pay the card part by bank transfer.
import { QrCode } from '../server/login/QrCode';

export function TransferQr({ address, label }: { address: string; label: string }) {
  return (
    <div class="pay-qr-image" role="img" aria-label={label}>
      <QrCode text={address} cell={5} />
    </div>
  );
}
