// A private CUPS scheduler for the tests: its own configuration, spool and socket in a temporary
// folder (the system's scheduler is never touched), and one raw queue whose backend copies every
// job into a file the test reads. Point a client at it with CUPS_SERVER = `socket`.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const CUPSD = '/usr/sbin/cupsd';
const LPADMIN = '/usr/sbin/lpadmin';

export interface PrivateCups {
  socket: string;
  queue: string;
  /** The bytes of every job printed so far, one after another. */
  printed(): Uint8Array;
  /** Resolves with the printed bytes once they are `size` long; rejects when the scheduler ends first. */
  waitForBytes(size: number): Promise<Uint8Array>;
  close(): Promise<void>;
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Waits for a condition the scheduler brings about, without a deadline of its own: the test's time-out rules. */
async function until(ready: () => boolean, alive: () => boolean, what: string): Promise<void> {
  while (!ready()) {
    if (!alive()) throw new Error(`cupsd ended before ${what}`);
    await sleep(20);
  }
}

export async function startPrivateCups(queue = 'Zoziz-Receipts'): Promise<PrivateCups> {
  if (!existsSync(CUPSD) || !existsSync(LPADMIN)) throw new Error('cupsd and lpadmin are needed (Debian packages cups and cups-client)');
  const root = mkdtempSync(join(tmpdir(), 'zoziz-cups-'));
  chmodSync(root, 0o777);
  for (const d of ['spool', 'tmp', 'cache', 'state', 'log', 'ppd', 'serverbin/backend']) mkdirSync(join(root, d), { recursive: true });
  chmodSync(join(root, 'tmp'), 0o777);
  const socket = join(root, 'cups.sock');
  const output = join(root, 'out.bin');
  writeFileSync(
    join(root, 'cupsd.conf'),
    `Listen ${socket}\nBrowsing Off\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n` +
      '<Location />\n  Order allow,deny\n  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n',
  );
  writeFileSync(
    join(root, 'cups-files.conf'),
    [
      `ServerRoot ${root}`,
      `RequestRoot ${join(root, 'spool')}`,
      `TempDir ${join(root, 'tmp')}`,
      `CacheDir ${join(root, 'cache')}`,
      `StateDir ${join(root, 'state')}`,
      `ErrorLog ${join(root, 'log/error_log')}`,
      `AccessLog ${join(root, 'log/access_log')}`,
      `PageLog ${join(root, 'log/page_log')}`,
      `ServerBin ${join(root, 'serverbin')}`,
      'DataDir /usr/share/cups',
      '',
    ].join('\n'),
  );
  // The system's helpers, and a backend of our own that appends each job to out.bin.
  for (const d of ['filter', 'daemon', 'cgi-bin', 'notifier', 'monitor']) {
    if (existsSync(join('/usr/lib/cups', d))) symlinkSync(join('/usr/lib/cups', d), join(root, 'serverbin', d));
  }
  const backend = join(root, 'serverbin/backend/capture');
  writeFileSync(backend, `#!/bin/sh\n[ $# -eq 0 ] && exit 0\nif [ -n "$6" ]; then cat "$6"; else cat; fi >> ${output}\n`);
  // Owner-only: a scheduler started as root then runs it as root, able to write into our folder.
  chmodSync(backend, 0o700);

  const proc: ChildProcess = spawn(CUPSD, ['-f', '-c', join(root, 'cupsd.conf'), '-s', join(root, 'cups-files.conf')], { stdio: 'ignore' });
  let ended = false;
  const exited = new Promise<void>((r) => proc.once('exit', () => ((ended = true), r())));
  const alive = () => !ended;
  const close = async () => {
    if (!ended) {
      proc.kill('SIGTERM');
      await exited;
    }
    rmSync(root, { recursive: true, force: true });
  };
  try {
    await until(() => existsSync(socket), alive, 'its socket appeared');
    await promisify(execFile)(LPADMIN, ['-p', queue, '-E', '-v', 'capture:/out', '-m', 'raw'], { env: { ...process.env, CUPS_SERVER: socket } });
  } catch (e) {
    await close();
    throw e;
  }
  const printed = () => (existsSync(output) ? new Uint8Array(readFileSync(output)) : new Uint8Array());
  return {
    socket,
    queue,
    printed,
    async waitForBytes(size) {
      await until(() => printed().length >= size, alive, `${size} bytes were printed`);
      return printed();
    },
    close,
  };
}
