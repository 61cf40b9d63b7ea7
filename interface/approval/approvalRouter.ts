// Where an approval request of the sale screen goes: the text the dialog shows, the right the
// approver must hold, the PIN purpose, and the action that runs once approved.
import type { Translate } from '../foundation/i18n';
import { formatMoney, formatQty } from '../foundation/values/formatting';
import { lineSum } from '../foundation/values/rounding';
import type { Approval, SaleLine } from '../domain/saleRecords';
import type { AdminPurpose } from './approvalFlow';

export interface HeldCartRef {
  id: string;
  lines: readonly Pick<SaleLine, 'price' | 'qty'>[];
}

export type ApprovalAction =
  { type: 'minus'; key: string; qty: number } | { type: 'delete'; key: string } | { type: 'held'; held: HeldCartRef } | { type: 'cancel' };

export interface ApprovalTargets {
  line(key: string): SaleLine | undefined;
  lineCount(): number;
  beforeBonus(): number;
  decreaseLine(key: string, qty: number, approval: Approval): void;
  removeLine(key: string, approval: Approval): void;
  cancelReceipt(approval: Approval): void;
  deleteHeldCart?(held: HeldCartRef, approval: Approval): void | Promise<void>;
}

export interface ApprovalRoute {
  what: string;
  perm: 'posDecreaseQty' | 'posDeleteLine';
  purpose: AdminPurpose;
  run(approval: Approval): void | Promise<void>;
}

/** Null when the request is dropped: a line that no longer exists. */
export function routeApproval(action: ApprovalAction, to: ApprovalTargets, t: Translate): ApprovalRoute | null {
  switch (action.type) {
    case 'minus': {
      const line = to.line(action.key);
      if (!line) return null;
      return {
        what: t('confirmMinus', { name: line.name, from: formatQty(line.qty), to: formatQty(action.qty), unit: line.unit }),
        perm: 'posDecreaseQty',
        purpose: 'minus',
        run: (a) => {
          if (to.line(action.key)) to.decreaseLine(action.key, action.qty, a);
        },
      };
    }
    case 'delete': {
      const line = to.line(action.key);
      if (!line) return null;
      return {
        what: t('confirmDelete', { name: line.name, qty: formatQty(line.qty), unit: line.unit, sum: formatMoney(lineSum(line)) }),
        perm: 'posDeleteLine',
        purpose: 'delete',
        run: (a) => {
          if (to.line(action.key)) to.removeLine(action.key, a);
        },
      };
    }
    case 'held': {
      const sum = action.held.lines.reduce((s, l) => s + lineSum(l), 0);
      return {
        what: t('heldDeleteWhat', { n: action.held.lines.length, sum: formatMoney(sum) }),
        perm: 'posDeleteLine',
        purpose: 'delete',
        run: (a) => to.deleteHeldCart?.(action.held, a),
      };
    }
    case 'cancel':
      return {
        what: t('cancelReceiptWhat', { n: to.lineCount(), sum: formatMoney(to.beforeBonus()) }),
        perm: 'posDeleteLine',
        purpose: 'delete',
        run: (a) => to.cancelReceipt(a),
      };
  }
}
