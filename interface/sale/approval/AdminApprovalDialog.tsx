// The approval dialog: the action's text, a key-card (or one-time code) scan caught before any
// other listener, and the administrator's PIN. It approves at most once.
import { useEffect, useMemo, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { repairScannedDigits } from '../../foundation/input/digitKeys';
import { Beeps } from '../../foundation/audio/beeps';
import { Modal } from '../../foundation/ui/Modal';
import { seal } from '../../server/vault';
import type { Approval } from '../records';
import { ApprovalFlow, type AdminPurpose, type RedeemCode, type VerifyAdmin } from './approvalFlow';
import { AdminPinGate } from './AdminPinGate';
import type { AdminKey } from './keyCard';
import { ScanBurst } from '../scan/scanBurst';

export interface AdminApprovalDialogProps {
  what: string;
  keys: readonly AdminKey[];
  perm: string;
  purpose: AdminPurpose;
  verifyAdmin: VerifyAdmin;
  redeem?: RedeemCode;
  onApproved(approval: Approval): void;
  onClose(): void;
}

export function AdminApprovalDialog(props: AdminApprovalDialogProps) {
  const t = useTranslator();
  const [error, setError] = useState('');
  const flow = useMemo(
    () =>
      new ApprovalFlow({
        keys: props.keys,
        perm: props.perm,
        purpose: props.purpose,
        verifyAdmin: props.verifyAdmin,
        redeem: props.redeem,
        repair: repairScannedDigits,
        t,
        beep: Beeps,
        seal,
        onApproved: props.onApproved,
      }),
    [],
  );

  useEffect(() => {
    const burst = new ScanBurst();
    const onKey = (e: KeyboardEvent) => {
      const code = burst.key(e, performance.now());
      if (code === null) return;
      e.preventDefault();
      e.stopPropagation();
      void flow.scan(code).then(setError);
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [flow]);

  return (
    <Modal title={t('adminNeeded')} onClose={props.onClose} width={440} className="admin-approval">
      <div class="admin-approval__what">{props.what}</div>
      <div class="admin-approval__hint">{t(props.redeem ? 'adminKeyCodeHint' : 'adminKeyHint')}</div>
      {error && <div class="admin-approval__error" role="alert">{error}</div>}
      <AdminPinGate submit={(pin) => flow.pin(pin)} />
    </Modal>
  );
}
