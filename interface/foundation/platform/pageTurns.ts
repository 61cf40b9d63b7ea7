// Giving the page its thread back between slices of long work: a message to oneself runs as soon
// as the page is idle, without a timer's minimum delay (a timer nested a few deep waits 4 ms).

/** Gives the page back its thread between slices of work. */
export type YieldToPage = () => Promise<void>;

/** Turns of one piece of work; `close` once it is done. */
export function pageTurns(): { yieldToPage: YieldToPage; close(): void } {
  if (typeof MessageChannel !== 'function') {
    return { yieldToPage: () => new Promise((r) => setTimeout(r, 0)), close() {} };
  }
  const channel = new MessageChannel();
  const waiting: (() => void)[] = [];
  channel.port1.onmessage = () => waiting.shift()?.();
  return {
    yieldToPage: () =>
      new Promise<void>((resolve) => {
        waiting.push(resolve);
        channel.port2.postMessage(null);
      }),
    close() {
      channel.port1.close();
    },
  };
}

/** The turns a caller gave (nothing to close), or else the page's own. */
export function pageTurnsOr(given: YieldToPage | undefined): { yieldToPage: YieldToPage; close(): void } {
  return given ? { yieldToPage: given, close() {} } : pageTurns();
}
