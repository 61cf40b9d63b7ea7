// The start-up check: the entries a previous run left that no stored receipt or refund accounts
// for, one by one. An open entry can be rechecked on its Kaspi terminal or forgotten; a done one
// (or one the recheck finds done) was paid and waits for its held receipt, or its refund, to be
// opened again, which saves it without a new charge.
import { useEffect, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import type { ApprovalGuard } from '../../approval/approvalGuard';
import type { TerminalDriver } from '../terminals/driver';
import type { Accounts } from './accounting';
import { isDecided } from './journal';
import type { TerminalJournal, TerminalOp } from './journal';
import { entriesToRecover } from './recovery';
import { opTexts, TerminalBlockedDialog } from './TerminalDialogs';
import { trackTerminalDialog } from './terminalBusy';
import './terminalFlow.css';

export interface TerminalRecoveryProps {
  journal: TerminalJournal;
  driver: Pick<TerminalDriver, 'loadTerminals' | 'recheckTerminalOp'>;
  accounts(): Promise<Accounts>;
  guard: ApprovalGuard;
  zozizName: string;
  now?: () => number;
  /**
   * The entries to show, as the sale screen's start-up check read them; each is read afresh from
   * the journal. Without it, every entry no stored record accounts for.
   */
  queue?: readonly { id: string }[];
  /** Every entry was shown. */
  done(): void;
}

export function TerminalRecovery(p: TerminalRecoveryProps) {
  const t = useTranslator();
  const [queue, setQueue] = useState<TerminalOp[] | null>(null);
  const { journal, accounts } = p;
  const wanted = p.queue ? p.queue.map((x) => x.id).join('\n') : null;
  useEffect(() => {
    let live = true;
    const ids = wanted === null ? null : new Set(wanted.split('\n'));
    void accounts()
      .then((a) => entriesToRecover(journal, a))
      .then((list) => (ids ? list.filter((op) => ids.has(op.id)) : list))
      .catch(() => [])
      .then((list) => live && setQueue(list));
    return () => {
      live = false;
    };
  }, [journal, accounts, wanted]);
  const empty = queue !== null && queue.length === 0;
  const { done } = p;
  useEffect(() => {
    if (empty) done();
  }, [empty, done]);
  const showing = !!queue && queue.length > 0;
  useEffect(() => (showing ? trackTerminalDialog() : undefined), [showing]);
  if (!queue || !queue.length) return null;
  const entry = queue[0];
  const next = () => setQueue(queue.slice(1));
  // A recheck may have found the money moved: the entry then stays on screen as done.
  const resolved = async () => {
    const now = (await journal.listTerminalOps()).find((op) => op.id === entry.id && !isDecided(op));
    setQueue(now?.done ? [now, ...queue.slice(1)] : queue.slice(1));
  };
  const texts = opTexts(entry, entry.doneAt ?? entry.at);
  return (
    <Modal title={t('termOpTitle')} onClose={() => {}} width={560} className="pay-terminal-window term-recovery">
      <div class="term-recovered" data-entry={entry.id} data-done={entry.done ? 'yes' : 'no'}>
        {entry.kind === 'refund' && <p>{t('termOpRefund', texts)}</p>}
        {entry.done ? (
          <>
            {entry.kind === 'sale' && <p>{t('termOpSaleDone', texts)}</p>}
            <div class="term-actions">
              <button type="button" class="btn" onClick={next}>
                {t('ok')}
              </button>
            </div>
          </>
        ) : (
          <TerminalBlockedDialog
            key={entry.id}
            entry={entry}
            guard={p.guard}
            zozizName={p.zozizName}
            journal={journal}
            driver={p.driver}
            now={p.now}
            resolved={() => void resolved()}
            back={next}
          />
        )}
      </div>
    </Modal>
  );
}
