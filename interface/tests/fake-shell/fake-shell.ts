// A fake desktop shell for logic tests: installs globalThis.__ZOZIZ__ with the SQL bridge on a
// real SQLite in a private folder. Native commands can be stubbed per test with `commands`.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { ShellBridge } from '../../foundation/platform/shell';
import { FakeSqlBridge } from './sql-bridge';

export type CommandStub = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeShell extends ShellBridge {
  dataDir: string;
  sql: FakeSqlBridge;
  commands: Map<string, CommandStub>;
  calls: { name: string; args: Record<string, unknown> }[];
  dispose(): void;
}

export function createFakeShell(opts: { dataDir?: string; commands?: Record<string, CommandStub> } = {}): FakeShell {
  const dataDir = opts.dataDir ?? mkdtempSync(join(tmpdir(), 'zoziz-fake-shell-'));
  const ownsDir = !opts.dataDir;
  const sql = new FakeSqlBridge(dataDir);
  const commands = new Map<string, CommandStub>(Object.entries(opts.commands ?? {}));
  const calls: FakeShell['calls'] = [];
  return {
    dataDir,
    sql,
    commands,
    calls,
    async invoke(name, args = {}) {
      calls.push({ name, args });
      const stub = commands.get(name);
      if (stub) return stub(args);
      if (sql.handles(name)) return sql.call(name, args);
      throw new Error(`Command ${name} not found`);
    },
    dispose() {
      sql.closeAll();
      if (ownsDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Installs a fake shell as window.__ZOZIZ__ for the duration of a test file. */
export function installFakeShell(opts: Parameters<typeof createFakeShell>[0] = {}): FakeShell {
  const shell = createFakeShell(opts);
  globalThis.__ZOZIZ__ = shell;
  return shell;
}
