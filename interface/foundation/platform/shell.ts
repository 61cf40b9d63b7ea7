// The page side of the shell's command channel. The desktop shell injects window.__ZOZIZ__;
// its presence is how the interface knows it runs there. Tests install a fake with the same shape.

export interface ShellBridge {
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
}

declare global {
  // eslint-disable-next-line no-var
  var __ZOZIZ__: ShellBridge | undefined;
}

export function isDesktop(): boolean {
  return typeof globalThis.__ZOZIZ__?.invoke === 'function';
}

/** Calls a named command; rejects with the command's error text (an Error whose message is it). */
export async function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const shell = globalThis.__ZOZIZ__;
  if (!shell) throw new Error('desktop shell is not available');
  try {
    return (await shell.invoke(name, args)) as T;
  } catch (e) {
    throw e instanceof Error ? e : new Error(String(e));
  }
}
