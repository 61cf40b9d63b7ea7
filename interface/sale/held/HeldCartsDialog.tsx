// The list of held carts: restore into an empty cart, or delete with a second press.
import { useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import { formatDateTime, formatMoney } from '../../foundation/values/formatting';
import { lineSum } from '../../foundation/values/rounding';
import type { HeldCart } from '../../domain/heldCart';
import './held.css';

export interface HeldCartsDialogProps {
  held: readonly HeldCart[];
  /** False while the cart on screen is not empty. */
  canRestore: boolean;
  onRestore(held: HeldCart): void;
  onDelete(held: HeldCart): void;
  onClose(): void;
}

/** The first three names, and "…" when there are more. */
export function heldNames(held: Pick<HeldCart, 'lines'>): string {
  const names = held.lines
    .slice(0, 3)
    .map((l) => l.name)
    .join(', ');
  return held.lines.length > 3 ? `${names}…` : names;
}

export function HeldCartsDialog({ held, canRestore, onRestore, onDelete, onClose }: HeldCartsDialogProps) {
  const t = useTranslator();
  const [confirming, setConfirming] = useState<string | null>(null);
  return (
    <Modal title={t('heldTitle')} onClose={onClose} width={620} className="held-dialog">
      {!canRestore && <div class="held-dialog__hint">{t('heldFirst')}</div>}
      {held.length === 0 && <div class="held-dialog__none">{t('heldNone')}</div>}
      {held.map((h) => {
        const sum = h.lines.reduce((s, l) => s + lineSum(l), 0);
        const asking = confirming === h.id;
        return (
          <div key={h.id} class="held-row" data-held={h.id}>
            <div class="held-row__text">
              <div class="held-row__sum">
                {formatMoney(sum)} · {t('positions', { n: h.lines.length })}
              </div>
              <div class="held-row__meta">
                {formatDateTime(h.createdAt)} · {h.cashierName} · {heldNames(h)}
              </div>
            </div>
            <button
              type="button"
              class="btn danger"
              data-action="held-delete"
              onClick={() => {
                if (asking) {
                  setConfirming(null);
                  onDelete(h);
                } else setConfirming(h.id);
              }}
              onMouseLeave={() => asking && setConfirming(null)}
              onBlur={() => asking && setConfirming(null)}
            >
              {t(asking ? 'heldDeleteConfirm' : 'delete')}
            </button>
            <button type="button" class="btn primary" data-action="held-restore" disabled={!canRestore} onClick={() => onRestore(h)}>
              {t('restore')}
            </button>
          </div>
        );
      })}
    </Modal>
  );
}
