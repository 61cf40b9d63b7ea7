// Several items under one scanned barcode: the cashier picks one.
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { formatMoney } from '../../foundation/values/formatting';
import './search.css';

export interface BarcodePickListProps {
  items: readonly CatalogItem[];
  priceOf(item: CatalogItem): number;
  onPick(item: CatalogItem): void;
  onClose(): void;
}

export function BarcodePickList({ items, priceOf, onPick, onClose }: BarcodePickListProps) {
  const t = useTranslator();
  return (
    <Modal title={t('chooseItem')} onClose={onClose} width={620} className="pick-barcode">
      <div class="pick-barcode__hint">{t('barcodeMany')}</div>
      {items.map((item) => (
        <button key={item._id} type="button" class="pick-barcode__row" data-item={item._id} onClick={() => onPick(item)}>
          <span>{item.name}</span>
          <small>{(item.barcodes ?? []).join(', ')}</small>
          <b>{formatMoney(priceOf(item))}</b>
        </button>
      ))}
    </Modal>
  );
}
