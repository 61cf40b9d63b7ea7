// Kaspi with integration protection: linking records the terminal's key, every later HTTPS call
// requires it, tokens are refreshed ahead of expiry, and texts in addresses are encoded.
import { X509Certificate, createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { selfSignedTerminalKey } from '../../tests/terminalSim/certs';
import { linkedKaspi, openRig, REGISTER } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import type { KaspiSim, SimTls } from '../../tests/terminalSim/simulators';
import { tokenExpiry } from './kaspi';
import { TerminalError } from './types';

const KEY_A = selfSignedTerminalKey('terminal-a');
const KEY_B = selfSignedTerminalKey('terminal-b');

function pinOf(tls: SimTls): string {
  const spki = new X509Certificate(tls.cert).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(spki).digest('base64');
}

let rig: Rig;
beforeEach(async () => {
  rig = await openRig();
});
afterEach(() => rig.close());

async function failure(p: Promise<unknown>): Promise<TerminalError> {
  const e = await p.then(
    () => null,
    (err: unknown) => err,
  );
  if (!(e instanceof TerminalError)) throw new Error(`expected a TerminalError, got ${String(e)}`);
  return e;
}

function tokenHeaders(sim: KaspiSim): unknown[] {
  return sim.requests.map((r) => r.headers.accesstoken).filter((h) => h !== undefined);
}

async function rawTerminals(rig: Rig): Promise<string> {
  const rows = (await rig.shell.invoke('plugin:sql|select', { db: 'sqlite:zoziz.db', query: "SELECT value FROM kv WHERE key = 'terminals'", values: [] })) as {
    value: string;
  }[];
  return rows.map((r) => r.value).join('\n');
}

describe('linking and the key pin', () => {
  it('linking records the key and the tokens; a payment then runs over pinned HTTPS with the token', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const linked = await linkedKaspi(rig, sim);
    expect(linked).toMatchObject({ secure: true, token: sim.accessToken, refreshToken: sim.refreshToken, pin: pinOf(KEY_A) });
    expect(linked.tokenExp).toBe(new Date('2099-01-01T10:00:00').toISOString());
    expect(sim.requests[0].headers.accesstoken).toBeUndefined();
    const raw = await rawTerminals(rig);
    expect(raw).not.toContain(sim.accessToken);
    expect(raw).not.toContain(sim.refreshToken);
    expect(raw).toContain(pinOf(KEY_A));

    rig.ledger.tag = 'r-1';
    const result = await rig.driver.startTerminalPayment(linked, 5000, REGISTER);
    expect(result).toMatchObject({ provider: 'kaspi', method: 'card', terminalId: 'K-1', cardMask: '*1234' });
    expect(sim.requests.filter((r) => r.path.startsWith('/v2/payment'))[0].headers.accesstoken).toBe(sim.accessToken);
    expect(rig.ledger.charges('r-1')).toHaveLength(1);
  });

  it('a device with another key at the address never sees the token and takes no money', async () => {
    const real = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const linked = await linkedKaspi(rig, real, { bankId: 'K-1' });
    await real.stop();
    const impostor = await rig.kaspi('127.0.0.2', 'K-1', KEY_B, real.port);
    impostor.accessToken = real.accessToken;
    const e = await failure(rig.driver.startTerminalPayment(linked, 5000, REGISTER));
    expect([e.message, e.kind]).toEqual(['offline', 'offline']);
    expect(impostor.requests).toEqual([]);
    expect(rig.ledger.entries).toEqual([]);
  });

  it('a protected terminal saved without a pin gets no token over an unchecked link', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const linked = await linkedKaspi(rig, sim);
    const { pin: _pin, ...unpinned } = linked;
    await rig.driver.saveTerminals([unpinned]);
    const e = await failure(rig.driver.startTerminalPayment(unpinned, 5000, REGISTER));
    expect(e.kind).toBe('offline');
    expect(sim.requests.map((r) => r.path.split('?')[0])).toEqual(['/v2/register']);
  });

  it('checks are relaxed only for IP literals: a terminal saved by host name needs a trusted chain', async () => {
    const sim = await rig.kaspi('127.0.0.1', 'K-1', KEY_A);
    const byName = await rig.saved(sim, { host: 'localhost' });
    const refused = new Promise<void>((resolve) => (sim.onTlsRefused = resolve));
    expect(await failure(rig.driver.registerKaspi(byName, REGISTER))).toMatchObject({ message: 'offline', kind: 'offline' });
    expect(sim.requests).toEqual([]);
    await refused;
    expect(sim.tlsRefusals).toBe(1);
  });

  it('re-linking replaces the pin with the key the terminal shows now', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const linked = await linkedKaspi(rig, sim);
    await sim.stop();
    const rekeyed = await rig.kaspi('127.0.0.2', 'K-1', KEY_B, sim.port);
    const again = await rig.driver.registerKaspi(linked, REGISTER);
    expect(again.pin).toBe(pinOf(KEY_B));
    expect(again.token).toBe(rekeyed.accessToken);
  });

  it.each([
    { fault: 'emptyData' as const, message: 'kaspiAuth' },
    { fault: 'auth' as const, message: 'kaspiAuth' },
    { fault: 'garbage' as const, message: '<html><body>Internal error</body></html>' },
  ])('linking that meets $fault fails with "$message"', async ({ fault, message }) => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const t = await rig.saved(sim);
    sim.fault('register', fault);
    expect((await failure(rig.driver.registerKaspi(t, REGISTER))).message).toBe(message);
  });
});

describe('token refresh', () => {
  it.each([
    { name: '59 minutes from expiry is refreshed', aheadMin: 59, refreshed: true },
    { name: '61 minutes from expiry is not', aheadMin: 61, refreshed: false },
    { name: 'a missing expiry counts as due', aheadMin: null, refreshed: true },
  ])('a token $name', async ({ aheadMin, refreshed }) => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const linked = await linkedKaspi(rig, sim);
    const tokenExp = aheadMin === null ? undefined : new Date(rig.timers.now() + aheadMin * 60_000).toISOString();
    await rig.driver.patchTerminal(linked, { tokenExp });
    const before = { token: sim.accessToken, refresh: sim.refreshToken };
    sim.expirationDate = '2027-01-01 12:00:00';
    await rig.driver.startTerminalPayment({ ...linked, tokenExp }, 5000, REGISTER);
    expect(sim.calls('revoke')).toBe(refreshed ? 1 : 0);
    const [saved] = await rig.driver.loadTerminals();
    if (refreshed) {
      expect(saved).toMatchObject({ token: sim.accessToken, refreshToken: sim.refreshToken, tokenExp: new Date('2027-01-01T12:00:00').toISOString() });
      expect(sim.accessToken).not.toBe(before.token);
      const revoke = sim.requests.find((r) => r.path.startsWith('/v2/revoke'))!;
      expect(revoke.headers.accesstoken).toBeUndefined();
      expect(revoke.path).toBe(`/v2/revoke?name=${encodeURIComponent(REGISTER)}&refreshToken=${before.refresh}`);
    } else {
      expect(saved.token).toBe(before.token);
    }
  });

  it('a refresh answer without a refresh token keeps the old one', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const linked = await linkedKaspi(rig, sim);
    await rig.driver.patchTerminal(linked, { tokenExp: undefined });
    sim.refreshKeepsRefreshToken = true;
    const oldRefresh = linked.refreshToken;
    await rig.driver.startTerminalPayment(linked, 5000, REGISTER);
    const [saved] = await rig.driver.loadTerminals();
    expect(saved.refreshToken).toBe(oldRefresh);
    expect(saved.token).toBe(sim.accessToken);
  });

  it('a refused refresh fails the payment with "kaspiAuth" before any money request', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const linked = await linkedKaspi(rig, sim);
    await rig.driver.patchTerminal(linked, { tokenExp: undefined });
    sim.refreshToken = 'revoked-elsewhere';
    const e = await failure(rig.driver.startTerminalPayment({ ...linked, tokenExp: undefined }, 5000, REGISTER));
    expect([e.message, e.kind]).toEqual(['kaspiAuth', 'error']);
    expect(sim.calls('payment')).toBe(0);
  });

  it.each([
    { text: '2025-03-01 10:00:00', want: new Date('2025-03-01T10:00:00').toISOString() },
    { text: '2025-03-01T10:00:00Z', want: '2025-03-01T10:00:00.000Z' },
    { text: 'soon', want: new Date(Date.parse('2026-12-16T10:00:00Z') + 23 * 3_600_000).toISOString() },
    { text: undefined, want: new Date(Date.parse('2026-12-16T10:00:00Z') + 23 * 3_600_000).toISOString() },
  ])('expiry text $text is stored as $want', ({ text, want }) => {
    expect(tokenExpiry(text, Date.parse('2026-12-16T10:00:00Z'))).toBe(want);
  });
});

describe('texts in addresses', () => {
  it('process ids, transaction ids and the register name are percent-encoded', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1');
    const t = await rig.saved(sim, { bankId: 'K-1' });
    sim.nextProcessId = 'p&x=1/../deviceinfo?';
    const paid = await rig.driver.startTerminalPayment(t, 5000, REGISTER);
    const statusPaths = sim.requests.filter((r) => r.path.startsWith('/v2/status')).map((r) => r.path);
    expect(statusPaths[0]).toBe('/v2/status?processId=p%26x%3D1%2F..%2Fdeviceinfo%3F');
    await rig.driver.startTerminalRefund(t, 5000, { ...paid, txId: 'r&amount=1' }, REGISTER);
    const refund = sim.requests.find((r) => r.path.startsWith('/v2/refund'))!;
    expect(refund.path).toBe('/v2/refund?method=card&amount=5000&transactionId=r%26amount%3D1&owncheque=true');
  });

  it('a host that is not an address cannot steer the path', async () => {
    const sim = await rig.halyk('127.0.0.2', 'H-1');
    const t = await rig.saved(sim, { host: `127.0.0.2:${sim.port}/x?` });
    const e = await failure(rig.driver.startTerminalPayment(t, 5000, REGISTER));
    expect(e.kind).toBe('offline');
    expect(sim.requests).toEqual([]);
  });
});

describe('no token where none belongs', () => {
  it('discovery asks a linked protected terminal without its token', async () => {
    const sim = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    await linkedKaspi(rig, sim);
    const before = sim.requests.length;
    rig.scanAnswer = [`127.0.0.2:${sim.port}`];
    expect(await rig.driver.findTerminals()).toEqual([{ provider: 'kaspi', host: '127.0.0.2', port: sim.port, secure: true }]);
    expect(sim.requests.length).toBeGreaterThan(before);
    expect(tokenHeaders(sim)).toEqual([]);
  });

  it('the scheme probe of a protected terminal that answers plain HTTP sends no token', async () => {
    const secure = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const linked = await linkedKaspi(rig, secure, { bankId: 'K-1' });
    await secure.stop();
    const plain = await rig.kaspi('127.0.0.2', 'K-1', undefined, secure.port);
    const e = await failure(rig.driver.checkTerminal(linked, undefined, { adopt: true }));
    expect([e.message, e.kind]).toEqual(['kaspiSecureOff', 'error']);
    expect(plain.requests.map((r) => r.path)).toEqual(['/v2/deviceinfo']);
    expect(tokenHeaders(plain)).toEqual([]);
  });

  it('a terminal saved plain whose device has protection on is "kaspiSecureOn"', async () => {
    const secure = await rig.kaspi('127.0.0.2', 'K-1', KEY_A);
    const t = await rig.saved(secure);
    const e = await failure(rig.driver.checkTerminal(t));
    expect(e.message).toBe('kaspiSecureOn');
  });
});
