// The toast list: at most two on screen, each removing itself after its kind's time.

export type ToastKind = 'info' | 'ok' | 'error';

export interface ToastAction {
  label: string;
  run: () => void;
}

export interface Toast {
  id: number;
  text: string;
  kind: ToastKind;
  action?: ToastAction;
}

export const MAX_TOASTS = 2;

export function toastDuration(t: Pick<Toast, 'kind' | 'action'>): number {
  if (t.action) return 6000;
  return t.kind === 'error' ? 4000 : 2500;
}

export interface ToastClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  random(): number;
}

export const realToastClock: ToastClock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof setTimeout>),
  random: () => Math.random(),
};

export class ToastQueue {
  private list: Toast[] = [];
  private readonly timers = new Map<number, unknown>();
  private readonly listeners = new Set<(list: readonly Toast[]) => void>();

  constructor(private readonly clock: ToastClock = realToastClock) {}

  get toasts(): readonly Toast[] {
    return this.list;
  }

  subscribe(fn: (list: readonly Toast[]) => void): () => void {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  show(text: string, kind: ToastKind = 'info', action?: ToastAction): number {
    const toast: Toast = { id: this.clock.now() + this.clock.random(), text, kind, ...(action ? { action } : {}) };
    const next = [...this.list, toast];
    const kept = next.slice(-MAX_TOASTS);
    for (const gone of next.slice(0, next.length - kept.length)) this.forgetTimer(gone.id);
    this.timers.set(
      toast.id,
      this.clock.setTimeout(() => this.remove(toast.id), toastDuration(toast)),
    );
    this.set(kept);
    return toast.id;
  }

  remove(id: number): void {
    this.forgetTimer(id);
    if (this.list.some((t) => t.id === id)) this.set(this.list.filter((t) => t.id !== id));
  }

  /** Drops every toast that offers an action, so an "undo" cannot reach a cart that changed since. */
  dismissActions(): void {
    const withAction = this.list.filter((t) => t.action);
    if (withAction.length === 0) return;
    for (const t of withAction) this.forgetTimer(t.id);
    this.set(this.list.filter((t) => !t.action));
  }

  /** Runs a toast's action once and removes that toast. */
  runAction(id: number): void {
    const toast = this.list.find((t) => t.id === id);
    if (!toast?.action) return;
    this.remove(id);
    toast.action.run();
  }

  private forgetTimer(id: number): void {
    const h = this.timers.get(id);
    if (h !== undefined) {
      this.clock.clearTimeout(h);
      this.timers.delete(id);
    }
  }

  private set(list: Toast[]): void {
    this.list = list;
    for (const fn of this.listeners) fn(list);
  }
}
