// The customer display driver: one send worker per page in which the newest frame replaces an
// unsent one. Every use of the port (sale frames, the settings panel's test and detection steps,
// the close) runs on one chain, so their bytes never interleave and a close never cuts a frame.
// A failure is logged and forgotten: the sale never waits for the display.
import { bytesArg, invoke as shellInvoke, isDesktop as shellIsDesktop } from '../../foundation/platform/shell';
import type { VfdConfig } from '../../foundation/values/settings';
import type { DisplayFrame } from './displayFrame';
import { displayFrameBytes, displayInitBytes } from './displayFrame';
import { normalizePortName } from './displayText';

export const NO_PORT_MESSAGE = 'Порт табло не выбран';
/** The pause a display needs after its initialisation before it takes a frame. */
export const INIT_PAUSE_MS = 600;
const DEFAULT_BAUD = 9600;

/** One entry of `serial_ports`. */
export interface PortInfo {
  name: string;
  kind: 'usb' | 'pci' | 'bluetooth' | 'unknown';
  vid: number | null;
  pid: number | null;
  product: string | null;
  manufacturer: string | null;
}

export interface DisplayDeps {
  invoke(name: 'serial_write' | 'serial_close' | 'serial_ports', args?: Record<string, unknown>): Promise<unknown>;
  isDesktop(): boolean;
  sleep(ms: number): Promise<void>;
  log(...parts: unknown[]): void;
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

function frameKey(config: VfdConfig, frame: DisplayFrame): string {
  return JSON.stringify([config, frame]);
}

interface Job {
  config: VfdConfig;
  frame: DisplayFrame;
  key: string;
}

export class CustomerDisplay {
  private pending: Job | null = null;
  private lastKey = '';
  private running = false;
  private written = false;
  private generation = 0;
  private stopChain: Promise<void> = Promise.resolve();
  /** Everything that touches the port, in order; a link settles only after its bookkeeping. */
  private portChain: Promise<void> = Promise.resolve();

  constructor(private readonly deps: DisplayDeps) {}

  /** Queues a frame; the newest replaces one still waiting. Ignored when disabled or without a port. */
  showOnDisplay(config: VfdConfig, frame: DisplayFrame): void {
    if (!config.enabled || !config.port) return;
    const key = frameKey(config, frame);
    if (key === this.lastKey && !this.running) return;
    this.pending = { config, frame, key };
    if (!this.running) void this.work();
  }

  /** Drops what waits, forgets what was shown, and once the send in flight is done closes the port if written. */
  stopDisplay(): Promise<void> {
    this.generation++;
    this.pending = null;
    this.lastKey = '';
    this.stopChain = this.stopChain.then(() =>
      this.onPort(async () => {
        if (!this.written) return;
        this.written = false;
        try {
          await this.deps.invoke('serial_close');
        } catch (e) {
          this.deps.log('[vfd]', errorText(e));
        }
      }),
    );
    return this.stopChain;
  }

  /** The next frame goes out, with the initialisation, even if it equals the last one. */
  forgetDisplayFrame(): void {
    this.lastKey = '';
  }

  /**
   * A frame sent at once, with the initialisation, on the same chain as the worker's frames (the
   * settings panel's test and detection); rejects with the shell's text. The worker's next frame
   * goes out again with the initialisation.
   */
  async sendNow(config: VfdConfig, frame: DisplayFrame): Promise<void> {
    await this.afterStops();
    await this.onPort(async () => {
      try {
        await this.sendDisplayFrame(config, frame, true);
        this.written = true;
      } finally {
        this.forgetDisplayFrame();
      }
    });
  }

  /** One frame to the port, the initialisation and its pause first when asked for. */
  async sendDisplayFrame(config: VfdConfig, frame: DisplayFrame, init: boolean): Promise<void> {
    if (!this.deps.isDesktop()) {
      this.deps.log('[vfd]', config.protocol === 'led' ? `${frame.lamp} ${frame.amount}` : `${frame.l1} | ${frame.l2}`);
      return;
    }
    if (!config.port) throw new Error(NO_PORT_MESSAGE);
    const port = normalizePortName(config.port);
    const baud = config.baud ?? DEFAULT_BAUD;
    const initBytes = init ? displayInitBytes(config.protocol) : [];
    if (initBytes.length > 0) {
      await this.deps.invoke('serial_write', { port, baud, data: bytesArg(initBytes) });
      await this.deps.sleep(INIT_PAUSE_MS);
    }
    await this.deps.invoke('serial_write', { port, baud, data: bytesArg(displayFrameBytes(config, frame)) });
  }

  /** The serial ports of the PC; none outside the desktop shell. */
  async listDisplayPorts(): Promise<PortInfo[]> {
    if (!this.deps.isDesktop()) return [];
    const list = await this.deps.invoke('serial_ports');
    return Array.isArray(list) ? (list as PortInfo[]) : [];
  }

  private onPort(use: () => Promise<void>): Promise<void> {
    const run = this.portChain.then(use);
    this.portChain = run.catch(() => undefined);
    return run;
  }

  /** Waits for the stops under way, again while new ones were appended meanwhile. */
  private async afterStops(): Promise<void> {
    for (;;) {
      const chain = this.stopChain;
      await chain;
      if (chain === this.stopChain) return;
    }
  }

  private async work(): Promise<void> {
    this.running = true;
    try {
      while (this.pending) {
        await this.afterStops();
        const job = this.pending as Job | null;
        this.pending = null;
        if (!job) break;
        if (job.key === this.lastKey) continue;
        const generation = this.generation;
        await this.onPort(async () => {
          try {
            await this.sendDisplayFrame(job.config, job.frame, this.lastKey === '');
            this.written = true;
            if (generation === this.generation) this.lastKey = job.key;
          } catch (e) {
            this.deps.log('[vfd]', errorText(e));
            if (generation === this.generation) this.lastKey = '';
          }
        });
      }
    } finally {
      this.running = false;
    }
  }
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** The page's one display driver. */
export const customerDisplay = new CustomerDisplay({
  // The driver's own seam names its three commands; the shell's table checks their arguments.
  invoke: (name, args) => (shellInvoke as (n: typeof name, a?: Record<string, unknown>) => Promise<unknown>)(name, args),
  isDesktop: shellIsDesktop,
  sleep: wait,
  log: (...parts) => console.warn(...parts),
});
