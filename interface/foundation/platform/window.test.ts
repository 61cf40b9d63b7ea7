import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from '../../tests/fakeShell/fakeShell';
import type { CommandName } from './commands';
import { invoke } from './shell';
import { isFullscreen, onCloseRequested, setFullscreen } from './window';

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => shell.dispose());

describe('window commands and the close request', () => {
  it('closes at once when nobody listens', async () => {
    await shell.requestClose();
    expect(shell.window.destroyed).toBe(true);
  });

  it.each([
    ['no handler refuses', [false, false], true],
    ['one of two refuses', [false, true], false],
  ])('%s', async (_name, refusals, destroyed) => {
    const stops = await Promise.all(
      refusals.map((refuse) =>
        onCloseRequested(async (e) => {
          await Promise.resolve();
          if (refuse) e.preventDefault();
        }),
      ),
    );
    await shell.requestClose();
    await new Promise((r) => setTimeout(r, 10));
    expect(shell.window.destroyed).toBe(destroyed);
    for (const stop of stops) await stop();
  });

  it('stops listening when the last handler is removed', async () => {
    const stop = await onCloseRequested((e) => e.preventDefault());
    await stop();
    await shell.requestClose();
    expect(shell.window.destroyed).toBe(true);
  });

  it('reads and sets full screen', async () => {
    expect(await isFullscreen()).toBe(true);
    await setFullscreen(false);
    expect(await isFullscreen()).toBe(false);
  });

  it('rejects unknown commands with the shell text', async () => {
    // A name outside the table, as a page of another build might send it.
    const unknown = 'plugin:window|set_position' as CommandName;
    await expect(invoke(unknown, { label: 'main' } as never)).rejects.toThrow('Command plugin:window|set_position not found');
  });
});
