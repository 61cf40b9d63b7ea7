// The e-receipt dialog after a sale: the receipt page's code for the customer's phone, and outside
// the desktop build a WhatsApp share of the same link.
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import { formatMoney } from '../../foundation/values/formatting';
import type { SaleReceipt } from '../../domain/saleRecords';
import { normalizeWhatsAppPhone, receiptQrSvg, whatsAppLink } from './receiptQr';
import './qr.css';

export interface WhatsAppShare {
  shopName: string;
  /** The receipt page as shared in a message (`receiptViewUrl`). */
  url: string;
  phone?: string;
  /** The phone build navigates the page itself; elsewhere the link opens in a new window. */
  navigate?: (link: string) => void;
}

export interface ReceiptQrDialogProps {
  receipt: Pick<SaleReceipt, 'receiptNo' | 'total' | 'change'>;
  /** The receipt page address the code holds. */
  address: string;
  online: boolean;
  close: () => void;
  whatsApp?: WhatsAppShare;
}

export function ReceiptQrDialog({ receipt, address, online, close, whatsApp }: ReceiptQrDialogProps) {
  const t = useTranslator();
  const svg = useMemo(() => receiptQrSvg(address), [address]);
  const done = useRef<HTMLButtonElement>(null);
  useLayoutEffect(() => done.current?.focus(), []);

  const footer = (
    <button ref={done} type="button" class="btn primary" onClick={close}>
      {t('qrDone')}
    </button>
  );
  return (
    <Modal title={t('qrTitle', { no: receipt.receiptNo })} onClose={close} width={460} footer={footer} className="receipt-qr-dialog">
      <div class="receipt-qr" role="img" aria-label={address} dangerouslySetInnerHTML={{ __html: svg }} />
      <div class="receipt-qr-sum">
        <span>{t('total')}</span> <b>{formatMoney(receipt.total)}</b>
      </div>
      {receipt.change > 0 && (
        <div class="receipt-qr-sum">
          <span>{t('change')}</span> <b>{formatMoney(receipt.change)}</b>
        </div>
      )}
      <p class="receipt-qr-hint">{t('qrHint')}</p>
      {!online && <p class="receipt-qr-offline">{t('qrOffline')}</p>}
      {whatsApp && <WhatsAppShareRow share={whatsApp} receipt={receipt} />}
    </Modal>
  );
}

function WhatsAppShareRow({ share, receipt }: { share: WhatsAppShare; receipt: ReceiptQrDialogProps['receipt'] }) {
  const t = useTranslator();
  const [phone, setPhone] = useState(share.phone ?? '');
  const [bad, setBad] = useState(false);
  const digits = normalizeWhatsAppPhone(phone);
  const text = t('waText', { shop: share.shopName, no: receipt.receiptNo, sum: formatMoney(receipt.total), url: share.url });
  const link = digits ? whatsAppLink(digits, text) : null;
  const send = () => {
    if (!link) {
      setBad(true);
      return;
    }
    if (share.navigate) share.navigate(link);
    else window.open(link, '_blank', 'noopener');
  };
  return (
    <div class="receipt-qr-wa">
      <label>
        {t('waLabel')}
        <input
          class="input"
          type="tel"
          value={phone}
          placeholder={t('waPhonePh')}
          onInput={(e) => {
            setPhone((e.target as HTMLInputElement).value);
            setBad(false);
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              send();
            }
          }}
        />
      </label>
      <button type="button" class="btn" onClick={send}>
        {t('waSend')}
      </button>
      {bad && (
        <div class="receipt-qr-bad" role="alert">
          {t('waBadPhone')}
        </div>
      )}
    </div>
  );
}
