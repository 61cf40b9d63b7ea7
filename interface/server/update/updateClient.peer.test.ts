// The update client against a loopback update server: its checks run through the shell's own
// update check (build/native/updater/update_probe, the code of update_prepare with the endpoint
// and key given), so the signature, version and size rules are the real ones.
import { execFile } from 'node:child_process';
import { existsSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { SigningKey, UpdateServer } from '../../tests/updatePeer/updateServer';
import { UpdateClient } from './updateClient';

const PROBE = resolve(process.env.ZOZIZ_BUILD_DIR ?? resolve(__dirname, '../../../build'), 'native/updater/update_probe');
const RUNNING = '0.4.36';

let server: UpdateServer;
let key: SigningKey;
let stranger: SigningKey;

beforeAll(async () => {
  if (!existsSync(PROBE)) throw new Error(`${PROBE} is missing: build the native tree first (scripts/setup.sh)`);
  [server, key, stranger] = [await new UpdateServer().listen(), new SigningKey(), new SigningKey()];
});

afterAll(async () => {
  await server?.close();
  key?.remove();
  stranger?.remove();
});

/** update_prepare through the probe: the version, null, or a rejection with the shell's text. */
function prepare(): Promise<unknown> {
  return new Promise((res, rej) => {
    execFile(PROBE, [server.endpoint(), key.pubkeySetting(), RUNNING], (error, stdout) => {
      if (error) return rej(error);
      const answer = JSON.parse(stdout) as { version?: string | null; error?: string };
      if (answer.error !== undefined) rej(new Error(answer.error));
      else res(answer.version ?? null);
    });
  });
}

function client(logged: string[]) {
  return new UpdateClient({
    invoke: (name) => (name === 'update_prepare' ? prepare() : Promise.resolve(false)),
    log: (message, e) => void logged.push(`${message}: ${e instanceof Error ? e.message : String(e)}`),
  });
}

const pkg = Buffer.from('#!/bin/sh\necho zoziz 0.5.0\n');

// Each check starts the shell's updater as a process of its own: seconds on a loaded machine.
describe('update client against a signed loopback update server', { timeout: 30_000 }, () => {
  it('prepares a newer version signed with the configured key, and keeps it when a later check is refused', async () => {
    const logged: string[] = [];
    const updates = client(logged);
    server.release = { version: '0.5.0', package: pkg, signature: key.sign(pkg, 'zoziz 0.5.0') };
    await updates.check();
    expect(logged).toEqual([]);
    expect(updates.pendingUpdateVersion()).toBe('0.5.0');
    expect(server.requests.slice(-3)).toEqual(['/downloads/zoziz/updates/linux-x86_64.json', '/pkg/zoziz-0.5.0.run', '/pkg/zoziz-0.5.0.run.minisig']);

    server.release = { version: '0.5.1', package: pkg, signature: stranger.sign(pkg, 'zoziz 0.5.1') };
    await updates.check();
    expect(updates.pendingUpdateVersion()).toBe('0.5.0');
    expect(logged).toHaveLength(1);
  });

  it.each([
    ['a package signed with another key', 'made with another key', () => ({ version: '0.5.0', package: pkg, signature: stranger.sign(pkg, 'zoziz 0.5.0') })],
    [
      'a manifest announcing a version the signature does not name',
      'does not name version 0.6.0',
      () => ({ version: '0.6.0', package: pkg, signature: key.sign(pkg, 'zoziz 0.5.0') }),
    ],
    [
      'a package changed after signing',
      'does not match the package',
      () => ({ version: '0.5.0', package: Buffer.concat([pkg, Buffer.from('rm -rf ~\n')]), signature: key.sign(pkg, 'zoziz 0.5.0') }),
    ],
    [
      'an oversized package',
      'larger than 536870912 bytes',
      () => ({ version: '0.5.0', package: pkg, signature: key.sign(pkg, 'zoziz 0.5.0'), announcedLength: 512 * 1024 * 1024 + 1 }),
    ],
  ])('refuses %s: nothing is prepared and the refusal is logged', async (_name, reason, release) => {
    const logged: string[] = [];
    const updates = client(logged);
    server.release = release();
    await updates.check();
    expect(updates.pendingUpdateVersion()).toBeNull();
    expect(logged).toHaveLength(1);
    expect(logged[0]).toMatch(/^update check failed: /);
    expect(logged[0]).toContain(reason);
  });

  it('an equal or older version is no update', async () => {
    const logged: string[] = [];
    const updates = client(logged);
    server.release = { version: RUNNING, package: pkg, signature: key.sign(pkg, `zoziz ${RUNNING}`) };
    await updates.check();
    expect(updates.pendingUpdateVersion()).toBeNull();
    expect(logged).toEqual([]);
  });
});
