// Once when the sale screen opens: the cart left open by the last run becomes a held cart, the
// terminal operations no stored receipt or refund accounts for are queued for the cashier, and
// the held carts waiting are recalled.
import type { Translate } from '../../foundation/i18n';
import type { LocalStore } from '../../foundation/store/types';
import type { ToastKind } from '../../foundation/ui/toastQueue';
import type { SaleReceipt } from '../../domain/saleRecords';
import { asHeldCart } from './heldCart';
import { OPEN_CART_KEY, type HeldCart } from '../../domain/heldCart';
import type { RecoveryOp, TerminalRecoveryGateway } from '../../payments/journal/recoveryGateway';

export type RecoveryStore = Pick<LocalStore, 'getKV' | 'delKV' | 'putHeld' | 'listReceipts' | 'listRecords'>;

/** What became of the snapshot: none, empty or unreadable, sold already, or held now. */
export type SnapshotOutcome = 'none' | 'empty' | 'sold' | 'held';

export interface RecoveryDeps {
  store: RecoveryStore;
  terminals: Pick<TerminalRecoveryGateway, 'listUndeclinedTerminalOps' | 'removeTerminalOp'>;
  reloadHeld(): Promise<readonly HeldCart[]>;
  uuid: () => string;
  toast(text: string, kind: ToastKind): void;
  t: Translate;
  log?: (message: string, detail?: unknown) => void;
}

export interface RecoveryResult {
  snapshot: SnapshotOutcome;
  /** Entries for the recovery dialog, in journal order. */
  queue: RecoveryOp[];
  held: readonly HeldCart[];
}

export async function recoverAtStart(deps: RecoveryDeps): Promise<RecoveryResult> {
  const log = (message: string, e: unknown) => (deps.log ?? console.error)(`[zoziz] ${message}`, e instanceof Error ? e.message : String(e));
  const receipts = lazy(() => deps.store.listReceipts<SaleReceipt>());

  let snapshot: SnapshotOutcome = 'none';
  try {
    snapshot = await parkSnapshot(deps, receipts);
  } catch (e) {
    log('open cart not recovered', e);
  }
  if (snapshot === 'held') deps.toast(deps.t('openCartHeld'), 'info');

  let queue: RecoveryOp[] = [];
  try {
    queue = await unaccountedOps(deps, receipts, log);
  } catch (e) {
    // Payments left open by the last run cannot be checked: the cashier is told, not left unaware.
    log('terminal journal not read', e);
    deps.toast(e instanceof Error ? e.message : String(e), 'error');
  }

  let held: readonly HeldCart[] = [];
  try {
    held = await deps.reloadHeld();
  } catch (e) {
    log('held carts not read', e);
  }
  if (held.length) deps.toast(deps.t('heldReminder', { n: held.length }), 'info');
  return { snapshot, queue, held };
}

/** The snapshot is removed only after its cart is stored as held, so a failed write loses nothing. */
async function parkSnapshot(deps: RecoveryDeps, receipts: () => Promise<SaleReceipt[]>): Promise<SnapshotOutcome> {
  const raw = await deps.store.getKV(OPEN_CART_KEY);
  if (raw === null || raw === undefined) return 'none';
  const cart = asHeldCart(raw);
  let outcome: SnapshotOutcome = 'empty';
  if (cart && cart.lines.length) {
    // A sale stored before the snapshot could be removed must not come back as a cart to pay again.
    const uuid = cart.sale?.uuid;
    if (uuid && (await receipts()).some((r) => r.uuid === uuid)) outcome = 'sold';
    else {
      await deps.store.putHeld({ ...cart, id: deps.uuid() });
      outcome = 'held';
    }
  }
  await deps.store.delKV(OPEN_CART_KEY);
  return outcome;
}

async function unaccountedOps(deps: RecoveryDeps, receipts: () => Promise<SaleReceipt[]>, log: (message: string, e: unknown) => void): Promise<RecoveryOp[]> {
  const ops = (await deps.terminals.listUndeclinedTerminalOps()).filter((op) => !op.declined);
  const refunds = lazy(() => deps.store.listRecords('refunds'));
  const queue: RecoveryOp[] = [];
  for (const op of ops) {
    const txId = op.done?.txId;
    let accounted = false;
    if (txId) {
      accounted =
        op.kind === 'sale'
          ? (await receipts()).some((r) => (r.payments ?? []).some((p) => p.terminal?.txId === txId))
          : (await refunds()).some((r) => r.terminal?.txId === txId);
    }
    if (!accounted) {
      queue.push(op);
      continue;
    }
    await deps.terminals.removeTerminalOp(op.id).catch((e: unknown) => log('terminal entry not removed', e));
  }
  return queue;
}

/** Reads once, on first need. */
function lazy<T>(read: () => Promise<T>): () => Promise<T> {
  let p: Promise<T> | null = null;
  return () => (p ??= read());
}
