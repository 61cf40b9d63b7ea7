// One approval request: a scanned code (key card or one-time code) or a PIN turns into an
// `Approval` at most once. The credential inside it (key proof or cashier token) is sealed here,
// when the approval is made, so nothing that stores the approval ever holds it in the clear.
import type { Translate } from '../foundation/i18n';
import { cashierTokenFor } from '../server/login/cashierTokens';
import type { AdminCheck, AdminPurpose, CodeCheck } from '../server/login/cashierSession';
import type { SealedValue } from '../server/link/vault';
import type { Approval } from '../domain/saleRecords';
import { checkAdminKeyCard, isOneTimeCode, type Sha256Hex } from './keyCard';
import type { AdminKey } from '../domain/adminKey';
import { adminCheckText, codeCheckText } from './adminCheckText';
import { approverHolds } from '../domain/rights';
import type { CashierRecord } from '../server/api/records';

export type { AdminPurpose };
export type VerifyAdmin = (pin: string, purpose: AdminPurpose) => Promise<AdminCheck>;
export type RedeemCode = (code: string) => Promise<CodeCheck>;
export type Seal = (value: unknown) => Promise<SealedValue | null>;

export interface ApprovalFlowDeps {
  keys: readonly AdminKey[];
  /** The right the approver must hold. */
  perm: string;
  purpose: AdminPurpose;
  verifyAdmin: VerifyAdmin;
  /** Present when one-time codes are accepted. */
  redeem?: RedeemCode;
  repair: (code: string) => string;
  t: Translate;
  beep: { ok(): void; notFound(): void };
  seal: Seal;
  tokenFor?: (cashierId: string) => string | undefined;
  keyPrefix?: string;
  hash?: Sha256Hex;
  onApproved(approval: Approval): void;
}

/** The approval with its credential sealed; when sealing fails the credential is left out. */
export async function sealedApproval(approval: Approval, seal: Seal): Promise<Approval> {
  const out: Approval = { userId: approval.userId, name: approval.name, via: approval.via };
  if (approval.keyId !== undefined) out.keyId = approval.keyId;
  for (const field of ['proof', 'token'] as const) {
    const value = approval[field];
    if (value === undefined || value === null) continue;
    try {
      const sealed = await seal(value);
      if (sealed) out[field] = sealed;
    } catch {
      // Never stored plain: the approval goes on without it.
    }
  }
  return out;
}

function keyRefusal(perm: string): string {
  if (perm === 'posDecreaseQty') return 'minusNoAccess';
  if (perm === 'posCashDrawer') return 'drawerKeyNoAccess';
  return 'deleteNoAccess';
}

export class ApprovalFlow {
  private done = false;
  private busy = false;
  error = '';

  constructor(private readonly deps: ApprovalFlowDeps) {}

  get approved(): boolean {
    return this.done;
  }

  private fail(text: string): void {
    this.deps.beep.notFound();
    this.error = text;
  }

  private async finish(approval: Approval): Promise<void> {
    if (this.done) return;
    this.done = true;
    this.error = '';
    this.deps.onApproved(await sealedApproval(approval, this.deps.seal));
  }

  private personApproval(c: CashierRecord): Approval {
    const token = (this.deps.tokenFor ?? cashierTokenFor)(c.id);
    return { userId: c.id, name: String(c.name ?? ''), via: 'pin', ...(token ? { token } : {}) };
  }

  /** A scanned code; answers the error text shown, '' when approved or ignored. */
  async scan(raw: string): Promise<string> {
    if (this.done || this.busy) return '';
    this.busy = true;
    try {
      const { deps } = this;
      const code = deps.repair(raw.trim());
      if (deps.redeem && isOneTimeCode(code)) {
        const who = await deps.redeem(code);
        if (this.done) return '';
        if (who.kind !== 'approved') {
          const text = codeCheckText(deps.t, who);
          this.fail(text);
          return text;
        }
        await this.finish(this.personApproval(who.cashier));
        return '';
      }
      const hit = await checkAdminKeyCard(deps.keys, code, deps.keyPrefix, deps.hash);
      if (this.done) return '';
      if (!hit) {
        const text = deps.t(deps.keys.length ? 'keyUnknown' : 'keyNone');
        this.fail(text);
        return text;
      }
      if (!approverHolds(hit.key.permissions, deps.perm)) {
        const text = deps.t(keyRefusal(deps.perm), { name: hit.key.name });
        this.fail(text);
        return text;
      }
      deps.beep.ok();
      await this.finish({ userId: hit.key.userId, name: hit.key.name, via: 'key', keyId: hit.key.id, proof: hit.proof });
      return '';
    } finally {
      this.busy = false;
    }
  }

  /** A PIN from the gate; the person is checked for the purpose by `verifyAdmin`. */
  async pin(pin: string): Promise<string> {
    if (this.done) return '';
    const who = await this.deps.verifyAdmin(pin, this.deps.purpose);
    if (this.done) return '';
    if (who.kind !== 'approved') {
      const text = adminCheckText(this.deps.t, who);
      this.fail(text);
      return text;
    }
    await this.finish(this.personApproval(who.cashier));
    return '';
  }
}
