// A pseudo-terminal standing in for a display's serial port: socat makes the pair and copies what
// the register writes to the terminal side onto its standard output, where the test reads it.
// The test holds the terminal side open too, so the register's closes never end the pair.
import { spawn, type ChildProcess } from 'node:child_process';
import { closeSync, constants, existsSync, mkdtempSync, openSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export interface PtyDisplay {
  /** The terminal side's path, to configure as the display port. */
  path: string;
  /** Everything received so far. */
  bytes(): Buffer;
  /** Resolves once `count` bytes have arrived since the last `take` (rejects when socat ends) and hands them over. */
  take(count: number): Promise<Buffer>;
  /** Hands over what arrived since the last `take`. */
  drain(): Buffer;
  close(): Promise<void>;
}

export async function openPtyDisplay(): Promise<PtyDisplay> {
  const dir = mkdtempSync(join(tmpdir(), 'zoziz-pty-'));
  const path = join(dir, 'display');
  const proc: ChildProcess = spawn('socat', ['-u', `PTY,link=${path},rawer,wait-slave`, 'STDOUT'], { stdio: ['ignore', 'pipe', 'pipe'] });
  let received = Buffer.alloc(0);
  let taken = 0;
  let errors = '';
  let waiter: (() => void) | null = null;
  let ended = false;
  proc.stdout!.on('data', (d: Buffer) => {
    received = Buffer.concat([received, d]);
    waiter?.();
  });
  proc.stderr!.on('data', (d) => (errors += d));
  const exited = new Promise<void>((resolve) =>
    proc.once('exit', () => {
      ended = true;
      waiter?.();
      resolve();
    }),
  );
  // socat makes the link before it waits for the terminal side to be opened.
  while (!existsSync(path)) {
    if (ended) throw new Error(`socat ended: ${errors}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  const holder = openSync(path, constants.O_RDWR | constants.O_NOCTTY | constants.O_NONBLOCK);

  const take = (count: number) =>
    new Promise<Buffer>((resolve, reject) => {
      const check = () => {
        if (received.length - taken >= count) {
          waiter = null;
          const out = received.subarray(taken, taken + count);
          taken += count;
          resolve(Buffer.from(out));
        } else if (ended) {
          waiter = null;
          reject(new Error(`socat ended after ${received.length - taken} of ${count} bytes: ${errors}`));
        }
      };
      waiter = check;
      check();
    });

  return {
    path,
    bytes: () => received,
    take,
    drain() {
      const out = Buffer.from(received.subarray(taken));
      taken = received.length;
      return out;
    },
    async close() {
      closeSync(holder);
      proc.kill();
      await exited;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
