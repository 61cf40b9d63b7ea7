// Discovery: the LAN scan finds what accepts a connection on the terminal ports; each endpoint is
// then asked, all at once, whether it is a Kaspi terminal (plain or protected) or a Halyk one.
import { halykTask, HALYK_TIMEOUT_MS } from './halyk';
import { answersAsKaspi, parseEndpoint } from './identity';
import type { IdentityDeps } from './identity';
import { kaspiCall, KASPI_TIMEOUT_MS } from './kaspi';
import { asRecord, readJson, terminalRequest, textOf } from './request';
import type { RequestDeps } from './request';
import { DISCOVERY_PORTS, TerminalError } from './types';
import type { FoundTerminal, TerminalConfig } from './types';
import { compact, terminalOrigin } from './url';

function probeTerminal(provider: TerminalConfig['provider'], host: string, port: number): TerminalConfig {
  return { id: '', provider, name: '', host, port };
}

/** What answers at one endpoint, or null when it is not a terminal. No token is ever sent. */
export async function identifyEndpoint(deps: RequestDeps, host: string, port: number): Promise<FoundTerminal | null> {
  try {
    const { data } = await kaspiCall(deps, probeTerminal('kaspi', host, port), '/v2/deviceinfo', { timeoutMs: KASPI_TIMEOUT_MS.deviceinfoScan });
    return compact<FoundTerminal>({ provider: 'kaspi', host, port, bankId: textOf(data.terminalId), serial: textOf(data.serialNum) });
  } catch (e) {
    if (e instanceof TerminalError && e.message === 'kaspiBlocked') return { provider: 'kaspi', host, port };
  }
  try {
    const d = await halykTask(deps, { host, port }, 'echo', undefined, HALYK_TIMEOUT_MS.echoScan);
    return compact<FoundTerminal>({ provider: 'halyk', host, port, bankId: textOf(d.terminalId) });
  } catch (e) {
    if (e instanceof TerminalError && e.kind === 'busy') return { provider: 'halyk', host, port };
  }
  try {
    const answer = await terminalRequest(deps, {
      url: `${terminalOrigin('https', { host, port })}/v2/deviceinfo`,
      timeoutMs: KASPI_TIMEOUT_MS.deviceinfoScan,
      pin: { record: true },
    });
    if (!answersAsKaspi(answer.status, answer.body)) return null;
    const json = asRecord(readJson(answer.body));
    const bankId = json?.statusCode === 0 ? textOf(asRecord(json.data)?.terminalId) : undefined;
    return compact<FoundTerminal>({ provider: 'kaspi', host, port, secure: true, bankId });
  } catch {
    return null;
  }
}

/** Terminals on the register's networks, in the scan's order. */
export async function findTerminals(deps: IdentityDeps): Promise<FoundTerminal[]> {
  const hints = (await deps.list.load().catch(() => [] as TerminalConfig[])).map((t) => t.host);
  const endpoints = await deps.scanLan([...DISCOVERY_PORTS], [...new Set(hints)]);
  const found = await Promise.all(
    (Array.isArray(endpoints) ? endpoints : []).map((text) => {
      const at = parseEndpoint(String(text));
      return at ? identifyEndpoint(deps, at.host, at.port) : Promise.resolve(null);
    }),
  );
  return found.filter((f): f is FoundTerminal => f !== null);
}
