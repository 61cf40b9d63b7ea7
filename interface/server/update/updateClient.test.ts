import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { logoutWithUpdate, UpdateClient } from './updateClient';

type Answer = { value: unknown } | { error: unknown };

/** A shell whose update commands answer from queues, recording every call. */
function fakeShell(prepare: Answer[], install: Answer[] = []) {
  const calls: string[] = [];
  const invoke = vi.fn(async (name: 'update_prepare' | 'update_install') => {
    calls.push(name);
    const next = (name === 'update_prepare' ? prepare : install).shift() ?? { value: null };
    if ('error' in next) throw next.error;
    return next.value;
  });
  return { invoke, calls };
}

function client(shell: ReturnType<typeof fakeShell>, log = vi.fn()) {
  return new UpdateClient({ invoke: shell.invoke, log });
}

describe('update checks', () => {
  it('each check asks the shell and holds the version it prepared', async () => {
    const shell = fakeShell([{ value: null }, { value: '0.4.37' }, { value: '0.4.38' }]);
    const updates = client(shell);
    expect(shell.calls).toEqual([]);
    await updates.check();
    expect(shell.calls).toEqual(['update_prepare']);
    expect(updates.pendingUpdateVersion()).toBeNull();
    await updates.check();
    expect(updates.pendingUpdateVersion()).toBe('0.4.37');
    await updates.check();
    expect(shell.calls).toHaveLength(3);
    expect(updates.pendingUpdateVersion()).toBe('0.4.38');
  });

  it('a failed check is logged and keeps the version prepared earlier', async () => {
    const log = vi.fn();
    const updates = client(fakeShell([{ value: '0.4.37' }, { error: 'manifest signature mismatch' }]), log);
    await updates.check();
    await updates.check();
    expect(updates.pendingUpdateVersion()).toBe('0.4.37');
    expect(log).toHaveBeenCalledWith('update check failed', 'manifest signature mismatch');
  });

  it('logs the failure to the console without the address query', async () => {
    const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    try {
      const updates = new UpdateClient({ invoke: async () => Promise.reject(new Error('GET https://dl.example/u.json?key=s3cr3t failed')) });
      await updates.check();
      expect(spy).toHaveBeenCalledWith('[zoziz] update check failed', 'GET https://dl.example/u.json failed');
    } finally {
      spy.mockRestore();
    }
  });
});

describe('installing', () => {
  it.each([
    { what: 'nothing remembered', prepared: null, install: [], answer: null, calls: [], after: null },
    { what: 'the shell lost its update', prepared: '0.4.37', install: [{ value: false }], answer: null, calls: ['update_install'], after: null },
    {
      what: 'a shell error text',
      prepared: '0.4.37',
      install: [{ error: 'installer exited with 1603' }],
      answer: 'installer exited with 1603',
      calls: ['update_install'],
      after: '0.4.37',
    },
    { what: 'an Error', prepared: '0.4.37', install: [{ error: new Error('disk full') }], answer: 'disk full', calls: ['update_install'], after: '0.4.37' },
  ])('$what', async ({ prepared, install, answer, calls, after }) => {
    const shell = fakeShell([{ value: prepared }], install);
    const updates = client(shell);
    await updates.check();
    shell.calls.length = 0;
    expect(await updates.installUpdate()).toBe(answer);
    expect(shell.calls).toEqual(calls);
    expect(updates.pendingUpdateVersion()).toBe(after);
  });
});

describe('log-out', () => {
  const t = (key: string, p: Record<string, string>) => `${key} ${JSON.stringify(p)}`;

  function run(version: string | null, syncPass: (steps: string[]) => Promise<unknown>, installAnswer: string | null = null) {
    const steps: string[] = [];
    const updates = {
      pendingUpdateVersion: () => version,
      installUpdate: vi.fn(async () => {
        steps.push('install');
        return installAnswer;
      }),
    };
    const done = logoutWithUpdate({
      updates,
      syncPass: () => syncPass(steps),
      requestSync: () => steps.push('requestSync'),
      signOut: () => void steps.push('signOut'),
      toast: (kind, text) => steps.push(`${kind}: ${text}`),
      t,
      sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    });
    return { steps, done };
  }

  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('without an update asks for a sync without waiting and signs out', async () => {
    const { steps, done } = run(null, () => new Promise(() => {}));
    await done;
    expect(steps).toEqual(['requestSync', 'signOut']);
  });

  it('with an update waits for the sync pass, signs out and installs', async () => {
    const { steps, done } = run('0.4.37', async (steps) => steps.push('sync'));
    await done;
    expect(steps).toEqual(['info: updateInstalling {"v":"0.4.37"}', 'sync', 'signOut', 'install']);
  });

  it('with the server unreachable waits 15 s for the sync pass, then installs', async () => {
    const { steps, done } = run('0.4.37', () => new Promise(() => {}));
    await vi.advanceTimersByTimeAsync(14_999);
    expect(steps).toEqual(['info: updateInstalling {"v":"0.4.37"}']);
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(steps.slice(1)).toEqual(['signOut', 'install']);
  });

  it('a failed install shows the version and the shell message', async () => {
    const { steps, done } = run('0.4.37', async () => undefined, 'installer exited with 1603');
    await done;
    expect(steps.at(-1)).toBe('error: updateFailed {"v":"0.4.37","msg":"installer exited with 1603"}');
  });
});
