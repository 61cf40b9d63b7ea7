// One test rig for the terminal drivers: the fake shell (vault, HTTP bridge, a stubbed `scan_lan`
// answering loopback endpoints), a real SQLite store, the fake clock, and simulators on 127.0.0.x.
import { openLocalStore } from '../../foundation/store';
import type { ShopScopedStore } from '../../foundation/store';
import { createTerminalDriver, shellLanScan } from '../../payments/terminals/driver';
import type { TerminalDriver } from '../../payments/terminals/driver';
import { bridgeTerminalFetch } from '../../payments/terminals/request';
import type { TerminalConfig } from '../../payments/terminals/types';
import { forgetVault } from '../../server/link/vault';
import { installFakeShell } from '../fakeShell/fakeShell';
import type { FakeShell } from '../fakeShell/fakeShell';
import { fakeVaultCommands } from '../fakeServer/vaultCommands';
import { FakeTimers } from './fakeTimers';
import { HalykSim, KaspiSim, Ledger, startHalykSim, startKaspiSim } from './simulators';
import type { SimTls } from './simulators';

export interface Rig {
  shell: FakeShell;
  store: ShopScopedStore;
  driver: TerminalDriver;
  timers: FakeTimers;
  ledger: Ledger;
  /** What the stubbed `scan_lan` answers. */
  scanAnswer: string[];
  scanCalls: { ports: unknown; hints: unknown }[];
  halyk(host: string, terminalId: string, port?: number): Promise<HalykSim>;
  kaspi(host: string, terminalId: string, tls?: SimTls, port?: number): Promise<KaspiSim>;
  /** A saved terminal for a simulator (stored in the list too). */
  saved(sim: HalykSim | KaspiSim, extra?: Partial<TerminalConfig>): Promise<TerminalConfig>;
  close(): Promise<void>;
}

export const REGISTER = 'Касса 1';

export async function openRig(): Promise<Rig> {
  forgetVault();
  const sims: (HalykSim | KaspiSim)[] = [];
  const rig = {} as Rig;
  rig.scanAnswer = [];
  rig.scanCalls = [];
  rig.shell = installFakeShell({
    commands: {
      ...fakeVaultCommands(),
      scan_lan: (args) => {
        rig.scanCalls.push({ ports: args.ports, hints: args.hints });
        return rig.scanAnswer;
      },
    },
  });
  rig.store = await openLocalStore({ call: (n, a) => rig.shell.invoke(n, a) });
  rig.timers = new FakeTimers();
  rig.ledger = new Ledger();
  rig.driver = createTerminalDriver({ store: rig.store, fetch: bridgeTerminalFetch, scanLan: shellLanScan, timers: rig.timers });
  const wire = <S extends HalykSim | KaspiSim>(sim: S): S => {
    sim.onHeld = (url) => rig.timers.expire(url);
    sims.push(sim);
    return sim;
  };
  rig.halyk = async (host, terminalId, port) => wire(await startHalykSim({ host, terminalId, ledger: rig.ledger, port }));
  rig.kaspi = async (host, terminalId, tls, port) => wire(await startKaspiSim({ host, terminalId, ledger: rig.ledger, tls, port }));
  rig.saved = async (sim, extra = {}) => {
    const t: TerminalConfig = {
      id: `t-${sim.terminalId}`,
      provider: sim instanceof HalykSim ? 'halyk' : 'kaspi',
      name: sim instanceof HalykSim ? 'Halyk' : 'Kaspi',
      host: sim.host,
      port: sim.port,
      ...extra,
    };
    const list = (await rig.driver.loadTerminals()).filter((x) => x.id !== t.id);
    await rig.driver.saveTerminals([...list, t]);
    return t;
  };
  rig.close = async () => {
    for (const s of sims) await s.stop().catch(() => undefined);
    rig.shell.dispose();
  };
  return rig;
}

/** Links the register to a protected Kaspi simulator the way the settings screen does. */
export async function linkedKaspi(rig: Rig, sim: KaspiSim, extra: Partial<TerminalConfig> = {}): Promise<TerminalConfig> {
  const plain = await rig.saved(sim, extra);
  const linked = await rig.driver.registerKaspi(plain, REGISTER);
  const list = (await rig.driver.loadTerminals()).map((x) => (x.id === linked.id ? linked : x));
  await rig.driver.saveTerminals(list);
  return linked;
}
