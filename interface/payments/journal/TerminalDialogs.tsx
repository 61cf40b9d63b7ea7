// The two dialogs shared by the payment flow, the refund flow and the start-up check: forgetting
// an entry (the cashier's drawer right or an administrator's approval) and an open entry that
// blocks every new terminal operation.
import { useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import type { Translate } from '../../foundation/i18n';
import { formatMoney } from '../../foundation/values';
import { AdminApprovalDialog } from '../../approval/AdminApprovalDialog';
import type { ApprovalGuard } from '../../approval/approvalGuard';
import type { Approval } from '../../domain/saleRecords';
import type { TerminalDecline, TerminalJournal, TerminalOp } from './journal';
import { recheckBlockingOp } from './recovery';
import type { TerminalDriver } from '../terminals/driver';

/** The local time of day, hours and minutes. */
export function timeOfDay(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return d.toLocaleTimeString('ru-RU', { hour: '2-digit', minute: '2-digit' });
}

export function opTexts(op: Pick<TerminalOp, 'amount' | 'terminalName' | 'receiptNo'>, at: string) {
  return { sum: formatMoney(op.amount), time: timeOfDay(at), name: op.terminalName, no: op.receiptNo === undefined ? '—' : String(op.receiptNo) };
}

export function declineRecord(guard: ApprovalGuard, by: { id: string; name: string }, via: string, nowIso: string): TerminalDecline {
  return { at: nowIso, cashierId: guard.cashier.id, cashierName: guard.cashier.name, byId: by.id, byName: by.name, via };
}

export interface TerminalDeclineDialogProps {
  entry: TerminalOp;
  /** The time the texts show (the resumed time, else the entry's). */
  at?: string;
  guard: ApprovalGuard;
  paidHint: string;
  paid?: () => void;
  declined: (record: TerminalDecline) => void;
  back: () => void;
  now?: () => number;
}

const KEYS = {
  sale: { q: 'termDeclineQ', hint: 'termDeclineHint', paid: 'termPaidYes', self: 'termDeclineSureSelf', sure: 'termDeclineSure', what: 'termDeclineWhat' },
  refund: { q: 'trDeclineQ', hint: 'trDeclineHint', paid: 'trDone', self: 'trDeclineSureSelf', sure: 'trDeclineSure', what: 'trDeclineWhat' },
} as const;

export function TerminalDeclineDialog(p: TerminalDeclineDialogProps) {
  const t = useTranslator();
  const [asking, setAsking] = useState(false);
  const k = KEYS[p.entry.kind];
  const texts = opTexts(p.entry, p.at ?? p.entry.at);
  const nowIso = () => new Date((p.now ?? Date.now)()).toISOString();
  const decline = () => {
    if (p.guard.self) p.declined(declineRecord(p.guard, p.guard.self, 'self', nowIso()));
    else setAsking(true);
  };
  return (
    <div class="term-decline">
      <p class="term-q">{t(k.q, texts)}</p>
      <p class="muted">{t(k.hint, texts)}</p>
      <p class="muted">{p.paidHint}</p>
      <div class="term-actions">
        <button type="button" class="btn" onClick={p.back}>
          {t('back')}
        </button>
        {p.paid && (
          <button type="button" class="btn" onClick={p.paid}>
            {t(k.paid)}
          </button>
        )}
        <button type="button" class="btn btn-danger" onClick={decline}>
          {t(p.guard.self ? k.self : k.sure)}
        </button>
      </div>
      {asking && (
        <AdminApprovalDialog
          what={t(k.what, texts)}
          keys={p.guard.keys}
          perm="posCashDrawer"
          purpose="drawer"
          verifyAdmin={p.guard.verifyAdmin}
          onApproved={(a: Approval) => {
            setAsking(false);
            p.declined(declineRecord(p.guard, { id: a.userId, name: a.name }, a.via, nowIso()));
          }}
          onClose={() => setAsking(false)}
        />
      )}
    </div>
  );
}

export interface TerminalBlockedDialogProps {
  entry: TerminalOp;
  guard: ApprovalGuard;
  zozizName: string;
  journal: TerminalJournal;
  driver: Pick<TerminalDriver, 'loadTerminals' | 'recheckTerminalOp'>;
  resolved: () => void;
  back: () => void;
  now?: () => number;
}

export function TerminalBlockedDialog(p: TerminalBlockedDialogProps) {
  const t = useTranslator();
  const [forgetting, setForgetting] = useState(false);
  const [checking, setChecking] = useState(false);
  const [still, setStill] = useState(false);
  const e = p.entry;
  const sale = e.kind === 'sale';
  if (forgetting)
    return (
      <TerminalDeclineDialog
        entry={e}
        guard={p.guard}
        now={p.now}
        paidHint={t(sale ? 'termDeclineHeldHint' : 'trDeclineReopenHint')}
        declined={(record) => void p.journal.declineTerminalOp(e.id, record).catch(() => undefined).then(p.resolved)}
        back={() => setForgetting(false)}
      />
    );
  const recheck = async () => {
    setChecking(true);
    const answer = await recheckBlockingOp(p.journal, p.driver, e, p.zozizName);
    setChecking(false);
    if (answer === 'resolved') p.resolved();
    else setStill(true);
  };
  return (
    <div class="term-blocked">
      <p>{blockedText(t, e)}</p>
      {still && <p class="muted">{t('termBlockedStill')}</p>}
      <div class="term-actions">
        <button type="button" class="btn" onClick={p.back}>
          {t('back')}
        </button>
        {e.provider === 'kaspi' && e.processId && (
          <button type="button" class="btn" disabled={checking} onClick={() => void recheck()}>
            {t(checking ? 'termChecking' : 'termRecheck')}
          </button>
        )}
        <button type="button" class="btn btn-danger" disabled={checking} onClick={() => setForgetting(true)}>
          {t(sale ? 'termBlockedForget' : 'trBlockedForget')}
        </button>
      </div>
    </div>
  );
}

export function blockedText(t: Translate, e: TerminalOp): string {
  return t(e.kind === 'sale' ? 'termBlocked' : 'trBlocked', opTexts(e, e.at));
}
