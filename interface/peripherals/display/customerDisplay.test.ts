import { describe, expect, it } from 'vitest';
import type { VfdConfig } from '../../foundation/values/settings';
import { hex } from '../../tests/display/golden';
import { CustomerDisplay, INIT_PAUSE_MS, NO_PORT_MESSAGE } from './customerDisplay';
import type { DisplayFrame } from './displayFrame';

const config: VfdConfig = { enabled: true, port: ' com3 ', baud: 9600, protocol: 'cd5220', charset: 'cp866', width: 20, upper: false };
const frame = (l1: string): DisplayFrame => ({ l1, l2: '', amount: 0, lamp: 'total' });

/** Lets every queued promise and timer callback of this turn run. */
const settle = () => new Promise<void>((resolve) => setImmediate(resolve));

/** A shell whose serial commands are recorded; writes can be held open and made to fail. */
function rig(desktop = true) {
  const events: string[] = [];
  const logs: string[] = [];
  const failures: string[] = [];
  let gate: Promise<void> | null = null;
  let open: (() => void) | null = null;
  const display = new CustomerDisplay({
    isDesktop: () => desktop,
    sleep: async (ms) => void events.push(`sleep ${ms}`),
    log: (...parts) => void logs.push(parts.join(' ')),
    invoke: async (name, args) => {
      if (name === 'serial_ports') return [{ name: 'COM3', kind: 'usb', vid: 1, pid: 2, product: null, manufacturer: null }];
      if (name === 'serial_close') {
        events.push('close');
        return null;
      }
      const data = (args?.data as number[]) ?? [];
      const label = data.length === 2 ? 'init' : Buffer.from(data.slice(4, 24)).toString('latin1').trim();
      events.push(`start ${label}`);
      if (gate) await gate;
      const failure = failures.shift();
      events.push(`${failure ? 'fail' : 'end'} ${label}`);
      if (failure) throw new Error(failure);
      return null;
    },
  });
  return {
    display,
    events,
    logs,
    failures,
    hold() {
      gate = new Promise((resolve) => (open = resolve));
    },
    release() {
      gate = null;
      open?.();
    },
    /** The frames that reached the port, in order. */
    sent: () => events.filter((e) => e.startsWith('end ')).map((e) => e.slice(4)),
  };
}

describe('send worker', () => {
  it('sends the frame in flight, then only the newest of those queued meanwhile', async () => {
    const r = rig();
    r.display.showOnDisplay(config, frame('f0'));
    await settle();
    r.hold();
    r.display.showOnDisplay(config, frame('f1'));
    await settle();
    for (let i = 2; i <= 11; i++) r.display.showOnDisplay(config, frame(`f${i}`));
    r.release();
    await settle();
    expect(r.sent()).toEqual(['init', 'f0', 'f1', 'f11']);
  });

  it('initialises the first frame with its pause, writes the normalised port at the baud rate', async () => {
    const calls: Record<string, unknown>[] = [];
    const pauses: number[] = [];
    const display = new CustomerDisplay({
      isDesktop: () => true,
      sleep: async (ms) => void pauses.push(ms),
      log: () => undefined,
      invoke: async (_name, args) => void calls.push(args ?? {}),
    });
    display.showOnDisplay({ ...config, baud: 19200 }, frame('a'));
    await settle();
    expect(pauses).toEqual([INIT_PAUSE_MS]);
    expect(calls.map((c) => [c.port, c.baud, hex(c.data as number[]).slice(0, 11)])).toEqual([
      ['COM3', 19200, '1b 40'],
      ['COM3', 19200, '0c 1b 51 41'],
    ]);
  });

  it('sends the same frame once; after forgetDisplayFrame again, with the initialisation', async () => {
    const r = rig();
    r.display.showOnDisplay(config, frame('same'));
    await settle();
    r.display.showOnDisplay(config, frame('same'));
    await settle();
    expect(r.sent()).toEqual(['init', 'same']);
    r.display.forgetDisplayFrame();
    r.display.showOnDisplay(config, frame('same'));
    await settle();
    expect(r.sent()).toEqual(['init', 'same', 'init', 'same']);
    r.display.showOnDisplay({ ...config, upper: true }, frame('same'));
    await settle();
    expect(r.sent().slice(4)).toEqual(['SAME']);
  });

  it('a frame queued back to its last sent one while another is in flight is skipped', async () => {
    const r = rig();
    r.display.showOnDisplay(config, frame('a'));
    await settle();
    r.hold();
    r.display.showOnDisplay(config, frame('b'));
    await settle();
    r.display.showOnDisplay(config, frame('b'));
    r.release();
    await settle();
    expect(r.sent()).toEqual(['init', 'a', 'b']);
  });

  it('ignores a disabled configuration or one without a port', async () => {
    const r = rig();
    r.display.showOnDisplay({ ...config, enabled: false }, frame('a'));
    r.display.showOnDisplay({ ...config, port: '' }, frame('a'));
    await settle();
    expect(r.events).toEqual([]);
  });

  it('a failure is logged, reaches nobody, and the next frame goes out with the initialisation', async () => {
    const r = rig();
    r.failures.push('Порт COM3: No such file or directory (в системе нет ни одного COM-порта)');
    r.display.showOnDisplay(config, frame('a'));
    await settle();
    expect(r.logs).toEqual(['[vfd] Порт COM3: No such file or directory (в системе нет ни одного COM-порта)']);
    r.display.showOnDisplay(config, frame('a'));
    await settle();
    expect(r.events).toEqual(['start init', 'fail init', 'start init', 'end init', 'sleep 600', 'start a', 'end a']);
  });

  it('outside the desktop shell only logs, and lists no ports', async () => {
    const r = rig(false);
    r.display.showOnDisplay(config, frame('Нан'));
    await settle();
    r.display.showOnDisplay({ ...config, protocol: 'led' }, { l1: '', l2: '', amount: 150, lamp: 'price' });
    await settle();
    expect(r.events).toEqual([]);
    expect(r.logs).toEqual(['[vfd] Нан | ', '[vfd] price 150']);
    expect(await r.display.listDisplayPorts()).toEqual([]);
  });

  it('an empty port fails the send with its own text; the port list comes from the shell', async () => {
    const r = rig();
    await expect(r.display.sendDisplayFrame({ ...config, port: '' }, frame('a'), true)).rejects.toThrow(NO_PORT_MESSAGE);
    expect((await r.display.listDisplayPorts()).map((p) => p.name)).toEqual(['COM3']);
  });
});

describe('stopping', () => {
  it('waits for the send in flight and its bookkeeping, then closes the written port', async () => {
    const r = rig();
    r.hold();
    r.display.showOnDisplay(config, frame('a'));
    await settle();
    const stopped = r.display.stopDisplay();
    r.display.showOnDisplay(config, frame('b'));
    r.release();
    await stopped;
    await settle();
    expect(r.events.slice(0, 7)).toEqual(['start init', 'end init', 'sleep 600', 'start a', 'end a', 'close', 'start init']);
    expect(r.sent()).toEqual(['init', 'a', 'init', 'b']);
  });

  it('a frame overtaken by a stop is never the last one shown: sent again after it', async () => {
    const r = rig();
    r.hold();
    r.display.showOnDisplay(config, frame('a'));
    await settle();
    const stopped = r.display.stopDisplay();
    r.release();
    await stopped;
    r.display.showOnDisplay(config, frame('a'));
    await settle();
    expect(r.sent()).toEqual(['init', 'a', 'init', 'a']);
  });

  it('drops the pending frame; closes only what it wrote, once per write', async () => {
    const r = rig();
    await r.display.stopDisplay();
    expect(r.events).toEqual([]);
    r.hold();
    r.display.showOnDisplay(config, frame('a'));
    await settle();
    r.display.showOnDisplay(config, frame('dropped'));
    const first = r.display.stopDisplay();
    const second = r.display.stopDisplay();
    r.release();
    await Promise.all([first, second]);
    expect(r.sent()).toEqual(['init', 'a']);
    expect(r.events.filter((e) => e === 'close')).toHaveLength(1);
  });

  it('a failed close is logged', async () => {
    const logs: string[] = [];
    const display = new CustomerDisplay({
      isDesktop: () => true,
      sleep: async () => undefined,
      log: (...parts) => void logs.push(parts.join(' ')),
      invoke: async (name) => {
        if (name === 'serial_close') throw new Error('poisoned lock: another task failed inside');
        return null;
      },
    });
    display.showOnDisplay(config, frame('a'));
    await settle();
    await display.stopDisplay();
    expect(logs).toEqual(['[vfd] poisoned lock: another task failed inside']);
  });
});

describe('sending from the settings panel', () => {
  it('waits for the sale frame in flight, always initialises, and makes the next sale frame initialise', async () => {
    const r = rig();
    r.display.showOnDisplay(config, frame('a'));
    await settle();
    r.hold();
    r.display.showOnDisplay(config, frame('b'));
    await settle();
    const tested = r.display.sendNow(config, frame('test'));
    r.display.showOnDisplay(config, frame('c'));
    r.release();
    await tested;
    await settle();
    expect(r.events.slice(5)).toEqual([
      'start b',
      'end b',
      'start init',
      'end init',
      'sleep 600',
      'start test',
      'end test',
      'start init',
      'end init',
      'sleep 600',
      'start c',
      'end c',
    ]);
  });

  it('rejects with the shell text, and a stop afterwards closes the port the test wrote', async () => {
    const r = rig();
    r.failures.push('Порт COM3: Input/output error');
    await expect(r.display.sendNow(config, frame('t'))).rejects.toThrow('Порт COM3: Input/output error');
    await r.display.sendNow({ ...config, protocol: 'aedex' }, frame('t'));
    await r.display.stopDisplay();
    expect(r.events.slice(-1)).toEqual(['close']);
  });
});
