// The end of a cashier's shift: the shift report over this screen's sales and refunds, the
// automatic cash collection, and the log-out that may install a prepared update (the update
// client's log-out: the queue gets its sync pass before the install). The drawer, the sync pass,
// the sign-out and the update install are seams the owners of those parts fill.
import type { Translate } from '../../foundation/i18n/translate';
import type { ToastKind } from '../../foundation/ui/Toasts';
import { formatMoney } from '../../foundation/values/formatting';
import { isoAt, type Clock } from '../../foundation/values/clock';
import { round2 } from '../../foundation/values/rounding';
import type { Refund } from '../../domain/refundRecords';
import type { Payment, SaleReceipt, ShiftReport } from '../../domain/saleRecords';
import { logoutWithUpdate } from '../../server/update/updateClient';

export { LOGOUT_SYNC_WAIT_MS as SYNC_WAIT_AT_UPDATE_MS } from '../../server/update/updateClient';

type ReportReceipt = Pick<SaleReceipt, 'cashierId' | 'createdAt' | 'total'> & { payments: Pick<Payment, 'method' | 'amount'>[] };
type ReportRefund = Pick<Refund, 'cashierId' | 'createdAt' | 'total' | 'method'>;

export interface DrawerState {
  /** Start of the drawer session; null when none was ever opened. */
  since: string | null;
  expected: number;
}

export interface ShiftReportInput {
  cashier: { id: string; name: string };
  from: string;
  to: string;
  receipts: readonly ReportReceipt[];
  refunds: readonly ReportRefund[];
  drawer: DrawerState | null;
  float: number;
  /** The cash the automatic collection will take out; 0 when it is off. */
  collect: number;
}

const METHODS = ['cash', 'card', 'debt'] as const;

export function buildShiftReport(input: ShiftReportInput): ShiftReport {
  const mine = <T extends { cashierId: string; createdAt: string }>(rows: readonly T[]) =>
    rows.filter((r) => r.cashierId === input.cashier.id && r.createdAt >= input.from);
  const receipts = mine(input.receipts);
  const refunds = mine(input.refunds);
  const sum = (values: number[]) => round2(values.reduce((a, b) => a + (Number(b) || 0), 0));
  const refundsTotal = sum(refunds.map((r) => r.total));
  const byMethod = Object.fromEntries(
    METHODS.map((m) => {
      const paid = sum(receipts.flatMap((r) => (r.payments ?? []).filter((p) => p.method === m).map((p) => p.amount)));
      const refunded = sum(refunds.filter((r) => r.method === m).map((r) => r.total));
      return [m, round2(paid - refunded)];
    }),
  ) as Record<(typeof METHODS)[number], number>;
  const drawer = input.drawer && input.drawer.since ? input.drawer.expected : null;
  const report: ShiftReport = {
    cashierName: input.cashier.name,
    from: input.from,
    to: input.to,
    receipts: receipts.length,
    total: round2(sum(receipts.map((r) => r.total)) - refundsTotal),
    ...byMethod,
    refunds: refunds.length,
    refundsTotal,
    drawer,
  };
  if (input.collect > 0 && input.float > 0) report.handOver = { amount: input.collect, left: round2((input.drawer?.expected ?? 0) - input.collect) };
  return report;
}

export interface CashMoveOut {
  uuid: string;
  kind: 'out';
  amount: number;
  comment: string;
  userId: string;
  userName: string;
  userToken: unknown;
  at: string;
  auto: true;
  status: 'pending';
}

export interface ShiftCloseDeps {
  clock: Clock;
  uuid(): string;
  /** When this sale screen opened. */
  from: string;
  cashier(): { id: string; name: string; token: unknown };
  settings(): { printSessionReport: boolean; printerSet: boolean };
  shop(): { drawerFloat?: unknown; autoCollectOnClose?: unknown };
  receipts(): Promise<ReportReceipt[]>;
  refunds(): Promise<ReportRefund[]>;
  drawer: {
    load(): Promise<DrawerState | null>;
    collectAmount(state: DrawerState | null, float: number): number;
    saveCashMove(move: CashMoveOut): Promise<void>;
  };
  printShiftReport(report: ShiftReport): Promise<unknown>;
  /** Starts a sync pass; resolves when it ends. */
  syncPass(): Promise<void>;
  onLogout(): void | Promise<void>;
  update: { pendingVersion(): string | null; install(): Promise<string | null> };
  sleep(ms: number): Promise<void>;
  toast(text: string, kind: ToastKind): void;
  t: Translate;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export class ShiftClose {
  private loggingOut = false;

  constructor(private readonly d: ShiftCloseDeps) {}

  private float(): number {
    const f = Number(this.d.shop().drawerFloat);
    return Number.isFinite(f) && f > 0 ? f : 0;
  }

  private autoCollectOn(): boolean {
    return this.d.shop().autoCollectOnClose === true;
  }

  async printShiftReport(): Promise<void> {
    const s = this.d.settings();
    if (!s.printSessionReport || !s.printerSet) return;
    const [receipts, refunds, drawer] = await Promise.all([this.d.receipts(), this.d.refunds(), this.d.drawer.load()]);
    const float = this.float();
    const collect = this.autoCollectOn() ? this.d.drawer.collectAmount(drawer, float) : 0;
    const report = buildShiftReport({ cashier: this.d.cashier(), from: this.d.from, to: isoAt(this.d.clock()), receipts, refunds, drawer, float, collect });
    await this.d.printShiftReport(report);
  }

  async autoCollectCash(): Promise<void> {
    if (!this.autoCollectOn()) return;
    const drawer = await this.d.drawer.load();
    const float = this.float();
    const amount = this.d.drawer.collectAmount(drawer, float);
    if (!(amount > 0)) return;
    const cashier = this.d.cashier();
    await this.d.drawer.saveCashMove({
      uuid: this.d.uuid(),
      kind: 'out',
      amount,
      comment: this.d.t('autoCollectComment'),
      userId: cashier.id,
      userName: cashier.name,
      userToken: cashier.token,
      at: isoAt(this.d.clock()),
      auto: true,
      status: 'pending',
    });
    const sum = formatMoney(amount);
    if (float > 0) this.d.toast(this.d.t('autoCollectedFloat', { sum, left: formatMoney(round2((drawer?.expected ?? 0) - amount)) }), 'info');
    else this.d.toast(this.d.t('autoCollected', { sum }), 'info');
  }

  /** Once per screen: a second press while it runs, or after it, does nothing. */
  async logoutWithReport(): Promise<void> {
    if (this.loggingOut) return;
    this.loggingOut = true;
    // The report and the collection never keep a cashier from signing out.
    await this.printShiftReport().catch((e: unknown) => this.d.toast(this.d.t('printFailed', { msg: messageOf(e) }), 'error'));
    await this.autoCollectCash().catch((e: unknown) => console.error('[zoziz] automatic collection', messageOf(e)));
    await logoutWithUpdate({
      updates: { pendingUpdateVersion: () => this.d.update.pendingVersion(), installUpdate: () => this.d.update.install().catch(messageOf) },
      syncPass: () => this.d.syncPass(),
      requestSync: () => void this.d.syncPass().catch(() => undefined),
      signOut: () => this.d.onLogout(),
      toast: (kind, text) => this.d.toast(text, kind),
      t: (key, params) => this.d.t(key, params),
      sleep: (ms) => this.d.sleep(ms),
    });
  }
}
