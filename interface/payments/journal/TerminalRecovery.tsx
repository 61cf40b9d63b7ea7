// The start-up check: the entries a previous run left that no stored receipt or refund accounts
// for, one by one. An open entry can be rechecked or forgotten; a done one was paid and waits for
// its held receipt to be paid again, which saves it without a new charge.
import { useEffect, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import { useLatest } from '../../foundation/ui/useLatest';
import type { ApprovalGuard } from '../../sale/approval/approvalGuard';
import type { TerminalDriver } from '../terminals/driver';
import type { Accounts } from './accounting';
import type { TerminalJournal, TerminalOp } from './journal';
import { entriesToRecover } from './recovery';
import { opTexts, TerminalBlockedDialog } from './TerminalDialogs';
import { trackTerminalDialog } from './terminalBusy';

export interface TerminalRecoveryProps {
  journal: TerminalJournal;
  driver: Pick<TerminalDriver, 'loadTerminals' | 'recheckTerminalOp'>;
  accounts(): Promise<Accounts>;
  guard: ApprovalGuard;
  zozizName: string;
  now?: () => number;
  /** Every entry was shown. */
  done(): void;
}

export function TerminalRecovery(p: TerminalRecoveryProps) {
  const t = useTranslator();
  const [queue, setQueue] = useState<TerminalOp[] | null>(null);
  const props = useLatest(p);
  // The entries are read once, when the dialog opens.
  useEffect(() => {
    let live = true;
    const { journal } = props.current;
    void props.current
      .accounts()
      .then((a) => entriesToRecover(journal, a))
      .catch(() => [])
      .then((list) => live && setQueue(list));
    return () => {
      live = false;
    };
  }, [props]);
  const empty = queue !== null && queue.length === 0;
  useEffect(() => {
    if (empty) props.current.done();
  }, [empty, props]);
  const showing = queue !== null && queue.length > 0;
  useEffect(() => (showing ? trackTerminalDialog() : undefined), [showing]);
  if (!queue || !queue.length) return null;
  const entry = queue[0];
  const next = () => setQueue(queue.slice(1));
  return (
    <Modal title={t('termUnknown')} onClose={() => {}} width={560} className="pay-terminal-window term-recovery">
      {entry.done ? (
        <div class="term-recovered-done" data-entry={entry.id}>
          <p class="term-error">{t('termSaveFail', opTexts(entry, entry.doneAt ?? entry.at))}</p>
          <p class="muted">{t('termDeclineHeldHint')}</p>
          <div class="term-actions">
            <button type="button" class="btn" onClick={next}>
              {t('ok')}
            </button>
          </div>
        </div>
      ) : (
        <TerminalBlockedDialog
          key={entry.id}
          entry={entry}
          guard={p.guard}
          zozizName={p.zozizName}
          journal={p.journal}
          driver={p.driver}
          now={p.now}
          resolved={next}
          back={next}
        />
      )}
    </Modal>
  );
}
