import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { openLocalStore } from '../../foundation/store';
import type { ShopScopedStore } from '../../foundation/store';
import { PinCache } from './pinCache';
import { forgetVault } from '../link/vault';

let shell: FakeShell;
let store: ShopScopedStore;

beforeEach(async () => {
  forgetVault();
  shell = installFakeShell({ commands: fakeVaultCommands(fixedVaultKey('p')) });
  store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
});
afterEach(() => shell.dispose());

describe('updates of the PIN cache at the same time', () => {
  it('a rename and a log-in stored at once both stand', async () => {
    const pins = new PinCache(store);
    await pins.storeLogin('k2:a', { id: 'c2', name: 'Болат' }, 'tok-2');
    await Promise.all([pins.storeLogin('k2:b', { id: 'c1', name: 'Айгүл' }, 'tok-1'), pins.replaceRecord({ id: 'c2', name: 'Болат Ерланұлы' })]);
    expect(await pins.readCashiers()).toEqual({ 'k2:a': { id: 'c2', name: 'Болат Ерланұлы' }, 'k2:b': { id: 'c1', name: 'Айгүл' } });
    expect(await pins.readTokens()).toEqual({ 'k2:a': 'tok-2', 'k2:b': 'tok-1' });
  });

  it('a log-in and the cashier-list prune, each through its own cache object, both stand', async () => {
    const session = new PinCache(store);
    await session.storeLogin('k2:gone', { id: 'gone', name: 'Кетті' }, 'tok-g');
    await session.storeLogin('k2:a', { id: 'c1', name: 'Айгүл' }, 'tok-1');
    const prune = new PinCache(store);
    await Promise.all([session.storeLogin('k2:b', { id: 'c2', name: 'Болат' }, 'tok-2'), prune.removeCashier('gone')]);
    expect(await session.readCashiers()).toEqual({ 'k2:a': { id: 'c1', name: 'Айгүл' }, 'k2:b': { id: 'c2', name: 'Болат' } });
    expect(await session.readTokens()).toEqual({ 'k2:a': 'tok-1', 'k2:b': 'tok-2' });
  });

  it('a failed update leaves the next one working', async () => {
    const pins = new PinCache(store);
    shell.commands.set('plugin:sql|execute', () => {
      throw new Error('disk I/O error');
    });
    await expect(pins.storeLogin('k2:a', { id: 'c1', name: 'Айгүл' })).rejects.toThrow('disk I/O error');
    shell.commands.delete('plugin:sql|execute');
    await pins.storeLogin('k2:a', { id: 'c1', name: 'Айгүл' });
    expect(await pins.readCashiers()).toEqual({ 'k2:a': { id: 'c1', name: 'Айгүл' } });
  });
});
