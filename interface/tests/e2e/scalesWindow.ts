// The real window with the scales scene mounted, and the native scale simulators as programs on
// loopback addresses of the suite's network namespace.
import { spawn, type ChildProcess } from 'node:child_process';
import { dirname, join } from 'node:path';
import { createInterface } from 'node:readline';
import { binaryPath, launchApp, type App } from './harness';
import type { ScalesScene } from './scalesScene';
import { buildScene, mountScene, projectFontConfig } from './scene';

export interface ScalesWindow {
  app: App;
  call<K extends keyof ScalesScene>(name: K, ...args: Parameters<ScalesScene[K]>): Promise<Awaited<ReturnType<ScalesScene[K]>>>;
}

export async function openScalesWindow(): Promise<ScalesWindow> {
  const [built, app] = await Promise.all([buildScene('scalesScene.tsx'), launchApp({ env: { FONTCONFIG_FILE: projectFontConfig() } })]);
  await mountScene(app.page, built);
  await app.page.waitForFunction(() => typeof (window as { __scales?: unknown }).__scales === 'object');
  return {
    app,
    call: (name, ...args) =>
      app.page.evaluate(
        (n, a) => (window as unknown as { __scales: Record<string, (...x: unknown[]) => unknown> }).__scales[n](...a),
        name,
        args as unknown[],
      ) as never,
  };
}

/** A program that prints a first line when it is ready and answers one line per request. */
class LineProgram {
  private readonly lines: string[] = [];
  private waiting: ((line: string) => void) | null = null;
  private readonly exited: Promise<void>;

  constructor(private readonly proc: ChildProcess) {
    createInterface({ input: proc.stdout! }).on('line', (line) => {
      if (this.waiting) {
        const w = this.waiting;
        this.waiting = null;
        w(line);
      } else this.lines.push(line);
    });
    this.exited = new Promise((resolve) => proc.once('exit', () => resolve()));
    proc.once('exit', (code) => {
      if (this.waiting) this.waiting(`exited ${code}`);
    });
  }

  next(): Promise<string> {
    const line = this.lines.shift();
    return line !== undefined ? Promise.resolve(line) : new Promise((resolve) => (this.waiting = resolve));
  }

  ask(line: string): Promise<string> {
    this.proc.stdin!.write(`${line}\n`);
    return this.next();
  }

  async close(): Promise<void> {
    this.proc.stdin!.end();
    await this.exited;
  }
}

const nativeTool = (...path: string[]) => join(dirname(binaryPath()), 'native', ...path);

export interface HeldByScale {
  records: { name: number[]; lfCode: number; code: number; price: number; dept: number; barcodeType: number; shelfDays: number }[];
  hotkeys: number[];
  label: { header: number[]; stream: number[] };
  datagrams: number;
}

/** The native label-scale simulator on `address`:5001; from command frame `silentFrom` on it stays silent. */
export async function startLabelScale(address: string, silentFrom?: number) {
  const args = silentFrom === undefined ? [address] : [address, String(silentFrom)];
  const program = new LineProgram(spawn(nativeTool('scales', 'zoziz_scale_sim'), args, { stdio: ['pipe', 'pipe', 'inherit'] }));
  const first = await program.next();
  if (first !== 'ready') throw new Error(`label-scale simulator did not start: ${first}`);
  return {
    held: async (): Promise<HeldByScale> => JSON.parse(await program.ask('dump')) as HeldByScale,
    close: () => program.close(),
  };
}

/** The native Massa-K simulator on 127.0.0.1, answering every reading with this weight. */
export async function startMassak(tenthsOfGram: number, stable: boolean) {
  const program = new LineProgram(
    spawn(nativeTool('massak', 'tests', 'zoziz_massak_sim'), [String(tenthsOfGram), stable ? '1' : '0'], { stdio: ['pipe', 'pipe', 'inherit'] }),
  );
  const port = Number(await program.next());
  if (!Number.isInteger(port) || port <= 0) throw new Error('Massa-K simulator did not start');
  return { port, close: () => program.close() };
}
