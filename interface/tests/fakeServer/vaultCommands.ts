// Vault commands for the fake shell: a keyed transform that is never the plain text, with the
// real commands' failure texts, so sealed values can be checked for leaks in the SQLite rows.
import { createHmac, randomBytes, createCipheriv, createDecipheriv } from 'node:crypto';
import type { CommandStub } from '../fakeShell/fakeShell';

export function fakeVaultCommands(key: Buffer = randomBytes(32)): Record<string, CommandStub> {
  return {
    vault_kind: () => 'dpapi',
    vault_protect: (args) => {
      const iv = randomBytes(12);
      const cipher = createCipheriv('aes-256-gcm', key, iv);
      const body = Buffer.concat([cipher.update(String(args.data), 'utf8'), cipher.final()]);
      return Buffer.concat([iv, cipher.getAuthTag(), body]).toString('hex');
    },
    vault_unprotect: (args) => {
      const blob = String(args.blob);
      if (!/^([0-9a-f]{2})+$/.test(blob) || blob.length < 56) throw new Error('bad blob');
      const raw = Buffer.from(blob, 'hex');
      try {
        const decipher = createDecipheriv('aes-256-gcm', key, raw.subarray(0, 12));
        decipher.setAuthTag(raw.subarray(12, 28));
        return Buffer.concat([decipher.update(raw.subarray(28)), decipher.final()]).toString('utf8');
      } catch {
        throw new Error('CryptUnprotectData failed: 13');
      }
    },
  };
}

/** A stable key id for tests that reopen a database with the same machine key. */
export function fixedVaultKey(seed: string): Buffer {
  return createHmac('sha256', 'fake-vault').update(seed).digest();
}
