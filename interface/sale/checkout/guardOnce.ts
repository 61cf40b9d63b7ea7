// The double-submit guard of a save (a sale, a refund, a hold): a second confirmation while one is
// running, or after one succeeded on the same cart and dialog, is refused. A failed save lets the
// cashier confirm again.
import type { Translate } from '../../foundation/i18n/translate';
import type { ToastKind } from '../../foundation/ui/Toasts';

export interface OnceGuardDeps {
  beeps: { notFound(): void };
  toast(text: string, kind: ToastKind): void;
  t: Translate;
}

export class OnceGuard {
  private flag = false;
  private running = false;

  constructor(private readonly deps: OnceGuardDeps) {}

  /** Set from the start of a save until the cart or the open dialog changes. */
  get set(): boolean {
    return this.flag;
  }

  /** A save is being awaited right now. */
  get busy(): boolean {
    return this.running;
  }

  /** The cart or the open dialog changed. */
  reset(): void {
    if (!this.running) this.flag = false;
  }

  async run(operation: () => Promise<unknown>): Promise<boolean> {
    if (this.flag) return false;
    this.flag = true;
    this.running = true;
    try {
      await operation();
      return true;
    } catch (e) {
      this.flag = false;
      this.deps.beeps.notFound();
      this.deps.toast(this.deps.t('saveFailed', { msg: e instanceof Error ? e.message : String(e) }), 'error');
      return false;
    } finally {
      this.running = false;
    }
  }
}
