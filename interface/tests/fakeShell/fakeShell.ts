// A fake desktop shell for logic tests: installs globalThis.__ZOZIZ__ with the SQL bridge on a
// real SQLite in a private folder, the HTTP bridge on node's http, the window commands and the
// close-requested event. Native commands can be stubbed per test with `commands`.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { ShellBridge } from '../../foundation/platform/shell';
import { FakeHttpBridge } from './httpBridge';
import { FakeSqlBridge } from './sqlBridge';

export type CommandStub = (args: Record<string, unknown>) => unknown | Promise<unknown>;

export interface FakeWindow {
  fullscreen: boolean;
  minimized: boolean;
  destroyed: boolean;
}

export interface FakeShell extends ShellBridge {
  dataDir: string;
  sql: FakeSqlBridge;
  http: FakeHttpBridge;
  commands: Map<string, CommandStub>;
  calls: { name: string; args: Record<string, unknown> }[];
  /** The calls not answered yet: a test awaits these instead of polling for what they lead to. */
  pending: Set<Promise<unknown>>;
  window: FakeWindow;
  /** Acts like the window's close button: the page's listeners decide, or it closes at once. */
  requestClose(): Promise<void>;
  dispose(): void;
}

function labelOf(name: string, args: Record<string, unknown>): void {
  if (args.label === undefined) throw new Error(`invalid args \`label\` for command \`${name}\`: command ${name} missing required key label`);
  if (args.label !== 'main') throw new Error('window not found');
}

export function createFakeShell(opts: { dataDir?: string; commands?: Record<string, CommandStub> } = {}): FakeShell {
  const dataDir = opts.dataDir ?? mkdtempSync(join(tmpdir(), 'zoziz-fake-shell-'));
  const ownsDir = !opts.dataDir;
  const sql = new FakeSqlBridge(dataDir);
  const http = new FakeHttpBridge();
  const commands = new Map<string, CommandStub>(Object.entries(opts.commands ?? {}));
  const calls: FakeShell['calls'] = [];
  const pending = new Set<Promise<unknown>>();
  const callbacks = new Map<number, (payload: unknown) => void>();
  const listeners = new Map<number, { event: string; handler: number }>();
  let nextCallback = 1;
  let nextListener = 1;
  const window: FakeWindow = { fullscreen: true, minimized: false, destroyed: false };

  const builtins: Record<string, CommandStub> = {
    'plugin:window|destroy': (a) => {
      labelOf('plugin:window|destroy', a);
      window.destroyed = true;
      return null;
    },
    'plugin:window|close': (a) => {
      labelOf('plugin:window|close', a);
      void shell.requestClose();
      return null;
    },
    'plugin:window|minimize': (a) => {
      labelOf('plugin:window|minimize', a);
      window.minimized = true;
      return null;
    },
    'plugin:window|is_fullscreen': (a) => {
      labelOf('plugin:window|is_fullscreen', a);
      return window.fullscreen;
    },
    'plugin:window|set_fullscreen': (a) => {
      labelOf('plugin:window|set_fullscreen', a);
      window.fullscreen = Boolean(a.value);
      return null;
    },
    'plugin:event|listen': (a) => {
      const id = nextListener++;
      listeners.set(id, { event: String(a.event), handler: Number(a.handler) });
      return id;
    },
    'plugin:event|unlisten': (a) => {
      listeners.delete(Number(a.eventId));
      return null;
    },
  };

  const shell: FakeShell = {
    dataDir,
    sql,
    http,
    commands,
    calls,
    pending,
    window,
    invoke(name, args = {}) {
      calls.push({ name, args });
      const answer = (async () => {
        const stub = commands.get(name) ?? builtins[name];
        if (stub) return stub(args);
        if (sql.handles(name)) return sql.call(name, args);
        if (http.handles(name)) return http.call(name, args);
        throw new Error(`Command ${name} not found`);
      })();
      pending.add(answer);
      const done = () => void pending.delete(answer);
      answer.then(done, done);
      return answer;
    },
    transformCallback(fn) {
      const id = nextCallback++;
      callbacks.set(id, fn);
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    async requestClose() {
      const handlers = [...listeners.values()].filter((l) => l.event === 'close-requested');
      if (handlers.length === 0) {
        window.destroyed = true;
        return;
      }
      for (const l of handlers) callbacks.get(l.handler)?.({ label: 'main' });
      // Let the page's handlers (and their awaited work) run.
      await new Promise((r) => setTimeout(r, 0));
    },
    dispose() {
      sql.closeAll();
      http.closeAll();
      if (ownsDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
  return shell;
}

/** Installs a fake shell as window.__ZOZIZ__ for the duration of a test file. */
export function installFakeShell(opts: Parameters<typeof createFakeShell>[0] = {}): FakeShell {
  const shell = createFakeShell(opts);
  globalThis.__ZOZIZ__ = shell;
  return shell;
}
