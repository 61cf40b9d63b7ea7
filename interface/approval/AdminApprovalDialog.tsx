// The approval dialog: the action's text, a key-card (or one-time code) scan caught before any
// other listener, and the administrator's PIN. It approves at most once.
import { useEffect, useState } from 'preact/hooks';
import { useTranslator } from '../foundation/i18n';
import { repairScannedDigits } from '../foundation/input/digitKeys';
import { Beeps } from '../foundation/audio/beeps';
import { Modal } from '../foundation/ui/Modal';
import { seal } from '../server/link/vault';
import type { Approval } from '../domain/saleRecords';
import { ApprovalFlow, type AdminPurpose, type RedeemCode, type VerifyAdmin } from './approvalFlow';
import { AdminPinGate } from './AdminPinGate';
import type { AdminKey } from '../domain/adminKey';
import { KEY_GAP_MS, ScanBurst } from '../foundation/input/scanBurst';
import { CameraScanner } from '../foundation/camera/CameraScanner';
import { cameraOffered } from '../foundation/camera/pageCamera';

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
  // A key card read by a browser's camera; the desktop shell never offers it.
  const [offerCamera] = useState(cameraOffered);
  const [camera, setCamera] = useState(false);
  // One approval flow for the dialog's life, with the request it was opened for.
  const [flow] = useState(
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
  );

  useEffect(() => {
    const burst = new ScanBurst();
    let last = -Infinity;
    const onKey = (e: KeyboardEvent) => {
      const now = performance.now();
      const fast = now - last < KEY_GAP_MS;
      last = now;
      const code = burst.key(e, now);
      if (code !== null) {
        e.preventDefault();
        e.stopPropagation();
        void flow.scan(code).then(setError);
        return;
      }
      // The rest of a scan's keys must not reach the PIN: six of them would be sent as a PIN
      // and count as a failed attempt. Nobody types a PIN 50 ms a key.
      if (fast && [...e.key].length === 1) {
        e.preventDefault();
        e.stopPropagation();
      }
    };
    window.addEventListener('keydown', onKey, true);
    return () => window.removeEventListener('keydown', onKey, true);
  }, [flow]);

  return (
    <Modal title={t('adminNeeded')} onClose={props.onClose} width={440} className="admin-approval">
      <div class="admin-approval__what">{props.what}</div>
      <div class="admin-approval__hint">{t(props.redeem ? 'adminKeyCodeHint' : 'adminKeyHint')}</div>
      {offerCamera &&
        (camera ? (
          <CameraScanner variant="dialog" onCode={(code) => void flow.scan(code).then(setError)} onClose={() => setCamera(false)} />
        ) : (
          <button type="button" class="btn sm" data-action="admin-key-camera" onClick={() => setCamera(true)}>
            {t('adminKeyCamera')}
          </button>
        ))}
      {error && (
        <div class="admin-approval__error" role="alert">
          {error}
        </div>
      )}
      <AdminPinGate submit={(pin) => flow.pin(pin)} />
    </Modal>
  );
}
