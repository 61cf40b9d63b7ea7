// The real window with the printing scene mounted and a network printer on loopback beside it,
// for the printing end-to-end test and benchmark.
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { launchApp, type App } from './harness';
import type { PrintScene } from './printScene';
import { buildScene, projectFontConfig } from './scene';

export interface PrintWindow {
  app: App;
  sink: PrinterSink;
  /** Calls a function of the page's printing scene. */
  call<K extends keyof PrintScene>(name: K, ...args: Parameters<PrintScene[K]>): Promise<Awaited<ReturnType<PrintScene[K]>>>;
  close(): Promise<void>;
}

/** Fonts pinned by the project's font configuration; time zone UTC, so receipt times are fixed. */
export async function openPrintWindow(): Promise<PrintWindow> {
  const [built, app, sink] = await Promise.all([
    buildScene('printScene.ts'),
    launchApp({ env: { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' } }),
    startPrinterSink(0),
  ]);
  await app.page.evaluate(built.js);
  await app.page.waitForFunction(() => typeof (window as { __print?: unknown }).__print === 'object');
  return {
    app,
    sink,
    call: (name, ...args) =>
      app.page.evaluate(
        (n, a) => (window as unknown as { __print: Record<string, (...x: unknown[]) => unknown> }).__print[n](...a),
        name,
        args as unknown[],
      ) as never,
    async close() {
      await app.close();
      await sink.close();
    },
  };
}
