// The warning before the shift ends with carts unfinished: to the held list, stay, or (when the
// shop allows it) log out anyway.
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import '../held/held.css';

export interface HeldWarnDialogProps {
  blocking: boolean;
  n: number;
  held: number;
  onHeld(): void;
  onLogout(): void;
  onClose(): void;
}

export function HeldWarnDialog({ blocking, n, held, onHeld, onLogout, onClose }: HeldWarnDialogProps) {
  const t = useTranslator();
  return (
    <Modal title={t(blocking ? 'heldBlockTitle' : 'heldWarnTitle')} onClose={onClose} width={560} className="held-warn">
      <p>{blocking ? t('heldBlockText', { n }) : t('heldWarnLogout', { n })}</p>
      <div class="held-warn__actions">
        {held > 0 && (
          <button type="button" class="btn" data-action="held-list" onClick={onHeld}>
            {t('held')} ({held})
          </button>
        )}
        <button type="button" class="btn primary" data-action="stay" onClick={onClose}>
          {t('stay')}
        </button>
        {!blocking && (
          <button type="button" class="btn danger" data-action="logout-anyway" onClick={onLogout}>
            {t('logoutAnyway')}
          </button>
        )}
      </div>
    </Modal>
  );
}
