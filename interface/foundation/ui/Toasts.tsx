// Short messages at the bottom of the window. They belong to the provider at the root, so a
// toast outlives the component that raised it.
import { createContext } from 'preact';
import type { ComponentChildren } from 'preact';
import { useContext, useEffect, useMemo, useState } from 'preact/hooks';
import { ToastQueue } from './toastQueue';
import type { Toast, ToastAction, ToastKind } from './toastQueue';

export type { Toast, ToastAction, ToastKind } from './toastQueue';

export type ShowToast = (text: string, kind?: ToastKind, action?: ToastAction) => void;

const ToastContext = createContext<ToastQueue | null>(null);

export function ToastProvider({ children, queue }: { children?: ComponentChildren; queue?: ToastQueue }) {
  const [own] = useState(() => queue ?? new ToastQueue());
  return (
    <ToastContext.Provider value={own}>
      {children}
      <ToastView queue={own} />
    </ToastContext.Provider>
  );
}

// Outside a provider toasts go nowhere rather than failing the screen that raised them.
const ignore = () => {};

export function useToast(): ShowToast {
  const queue = useContext(ToastContext);
  return useMemo<ShowToast>(() => (queue ? (text, kind = 'info', action) => void queue.show(text, kind, action) : ignore), [queue]);
}

export function useDismissToasts(): () => void {
  const queue = useContext(ToastContext);
  return useMemo(() => (queue ? () => queue.dismissActions() : ignore), [queue]);
}

function ToastView({ queue }: { queue: ToastQueue }) {
  const [list, setList] = useState<readonly Toast[]>(queue.toasts);
  useEffect(() => {
    const unsubscribe = queue.subscribe(setList);
    // A toast raised while the page was mounting came before the subscription.
    setList(queue.toasts);
    return unsubscribe;
  }, [queue]);
  return (
    <div class="toasts" role="status" aria-live="polite">
      {list.map((toast) => (
        <div key={toast.id} class={toast.action ? `toast toast-${toast.kind} has-action` : `toast toast-${toast.kind}`}>
          <span class="toast-text">{toast.text}</span>
          {toast.action && (
            <button
              type="button"
              class="toast-action"
              tabIndex={-1}
              // The press must not take the focus from the field the cashier works in.
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => queue.runAction(toast.id)}
            >
              {toast.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
