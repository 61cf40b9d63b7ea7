// Label-scale commands through the real window, against a scale played by a UDP socket on a
// loopback address of the test's own network namespace.
import dgram from 'node:dgram';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App, invokeIn as invoke } from './harness';

const SCALE = '127.0.0.77';
const NOW = [2026, 3, 5, 9, 7, 0];
const TAG = Buffer.from('RONGTA_PV2.0', 'ascii');

type Style = 'classic' | 'v2' | 'refuse';

/** A label scale that answers openings in the chosen style and acks everything else. */
class FakeScale {
  readonly received: Buffer[] = [];
  style: Style = 'classic';
  private readonly socket = dgram.createSocket('udp4');

  async start(): Promise<void> {
    this.socket.on('message', (msg, from) => {
      this.received.push(msg);
      this.socket.send(this.answer(msg), from.port, from.address);
    });
    await new Promise<void>((resolve) => this.socket.bind(5001, SCALE, resolve));
  }

  private answer(msg: Buffer): Buffer {
    const opening = msg[0] === 0x0e && msg[1] === 1 && msg[2] === 0;
    if (!opening) return Buffer.from([0x02]);
    if (this.style === 'refuse') return Buffer.from([0x55]);
    if (this.style === 'v2' && msg.length === 265) return Buffer.concat([Buffer.from([0x0e, 0x01, 0x00]), TAG]);
    return Buffer.from([0x02]);
  }

  stop(): Promise<void> {
    return new Promise((resolve) => this.socket.close(() => resolve()));
  }
}

describe('label scale commands through the page', () => {
  let app: App;
  const scale = new FakeScale();

  beforeAll(async () => {
    await scale.start();
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
    await scale.stop();
  });

  it.each([
    ['classic', [265, 261]],
    ['v2', [265, 261]],
    ['refuse', [265, 261]],
  ] as const)('scale_ping to a %s scale', async (style, sizes) => {
    scale.style = style;
    scale.received.length = 0;
    const outcome = await invoke(app, 'scale_ping', { host: ` ${SCALE} `, now: NOW });
    expect(outcome).toEqual(style === 'refuse' ? { ok: false, error: 'nak' } : { ok: true, value: null });
    expect(scale.received.map((d) => d.length)).toEqual(sizes);
    if (style !== 'refuse') {
      // The closing frame carries the same link password as the opening.
      expect(scale.received[1].subarray(3, 7)).toEqual(scale.received[0].subarray(3, 7));
      expect([...scale.received[0].subarray(7, 13)]).toEqual([0x26, 0x03, 0x05, 0x09, 0x07, 0x00]);
    }
  });

  it('refuses bad arguments before talking to the scale', async () => {
    scale.received.length = 0;
    expect(await invoke(app, 'scale_hotkeys', { host: SCALE, now: NOW, keys: [] })).toEqual({ ok: false, error: 'bad-hotkeys' });
    const ping = await invoke(app, 'scale_ping', { host: SCALE, now: [2026, 3, 5] });
    expect(ping).toEqual({
      ok: false,
      error: 'invalid args `now` for command `scale_ping`: invalid length 3, expected an array of length 6',
    });
    expect(scale.received).toHaveLength(0);
  });
});
