// Names the server knows for an unknown barcode: one press names the line (then its price is
// asked), or the line keeps its placeholder name.
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import './search.css';

export interface NameSuggestionsDialogProps {
  code: string;
  names: readonly string[];
  onPick(name: string): void;
  onClose(): void;
}

export function NameSuggestionsDialog({ code, names, onPick, onClose }: NameSuggestionsDialogProps) {
  const t = useTranslator();
  return (
    <Modal title={t('newItemNamesTitle', { q: code })} onClose={onClose} width={620} className="name-suggestions">
      <div class="name-suggestions__hint">{t('newItemNamesHint')}</div>
      {names.map((name, i) => (
        <button key={i} type="button" class="btn name-suggestions__row" data-name={name} onClick={() => onPick(name)}>
          <span>{name}</span>
        </button>
      ))}
      <button type="button" class="btn ghost name-suggestions__keep" data-action="keep-name" onClick={onClose}>
        {t('newItemKeep')}
      </button>
    </Modal>
  );
}
