// Halyk and Kaspi terminal simulators for the tests: node's http/https on a 127.0.0.x address,
// one shared ledger of the money they moved, and per-route faults (silence, resets, garbage,
// empty bodies, busy, declines, blocks, refused tokens) plus a slow or unknown status.
import { randomBytes, randomUUID } from 'node:crypto';
import http from 'node:http';
import https from 'node:https';
import type { IncomingMessage, Server, ServerResponse } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';

export type SimFault = 'silence' | 'reset' | 'garbage' | 'empty' | 'busy' | 'decline' | 'blocked' | 'auth' | 'badRequest' | 'emptyData';

export interface LedgerEntry {
  provider: 'halyk' | 'kaspi';
  terminalId: string;
  kind: 'purchase' | 'refund';
  amount: number;
  txId: string;
  /** The test's own tag for the sale (its receipt UUID) when the money moved. */
  tag: string;
}

/** Every charge and refund the simulated terminals made; `tag` marks the current sale. */
export class Ledger {
  entries: LedgerEntry[] = [];
  tag = '';

  charges(tag: string): LedgerEntry[] {
    return this.entries.filter((e) => e.kind === 'purchase' && e.tag === tag);
  }

  /** The register's central promise: no sale is charged twice. */
  doubleCharged(): string[] {
    const seen = new Map<string, number>();
    for (const e of this.entries) if (e.kind === 'purchase') seen.set(e.tag, (seen.get(e.tag) ?? 0) + 1);
    return [...seen].filter(([, n]) => n > 1).map(([tag]) => tag);
  }
}

export interface SimTls {
  key: string;
  cert: string;
}

export interface SimOptions {
  host: string;
  port?: number;
  terminalId: string;
  ledger: Ledger;
  /** Kaspi: serve HTTPS with this key (integration protection on). */
  tls?: SimTls;
}

interface Held {
  res: ServerResponse;
}

abstract class TerminalSim {
  readonly ledger: Ledger;
  terminalId: string;
  requests: { path: string; headers: IncomingMessage['headers']; body: string }[] = [];
  /** Told when a request is left without an answer, with the full address the client called. */
  onHeld?: (url: string) => void;
  /** Told of every request as it arrives, before it is answered. */
  onRequest?: (path: string) => void;
  private faults = new Map<string, SimFault[]>();
  private held: Held[] = [];
  private sockets = new Set<Socket>();
  protected server!: Server;
  host: string;
  port = 0;
  /** TLS handshakes the client broke off (it did not accept the certificate). */
  tlsRefusals = 0;
  onTlsRefused?: () => void;

  constructor(protected readonly opts: SimOptions) {
    this.ledger = opts.ledger;
    this.terminalId = opts.terminalId;
    this.host = opts.host;
  }

  get origin(): string {
    return `${this.opts.tls ? 'https' : 'http'}://${this.host}:${this.port}`;
  }

  /** The next `times` calls of the route meet the fault. */
  fault(route: string, fault: SimFault, times = 1): this {
    const list = this.faults.get(route) ?? [];
    for (let i = 0; i < times; i++) list.push(fault);
    this.faults.set(route, list);
    return this;
  }

  protected takeFault(route: string): SimFault | undefined {
    return this.faults.get(route)?.shift();
  }

  calls(route: string): number {
    return this.requests.filter((r) => this.routeOf(r.path) === route).length;
  }

  protected abstract routeOf(path: string): string;
  protected abstract answer(req: IncomingMessage, body: string, res: ServerResponse): void;

  /** Applies a transport fault; answers whether the request was dealt with. */
  protected transportFault(fault: SimFault | undefined, req: IncomingMessage, res: ServerResponse): boolean {
    if (fault === 'silence') {
      this.held.push({ res });
      this.onHeld?.(this.origin + (req.url ?? '/'));
      return true;
    }
    if (fault === 'reset') {
      req.socket.destroy();
      return true;
    }
    if (fault === 'garbage') {
      res.writeHead(200, { 'content-type': 'text/html' }).end('<html><body>Internal error</body></html>');
      return true;
    }
    if (fault === 'empty') {
      res.writeHead(200).end();
      return true;
    }
    return false;
  }

  protected json(res: ServerResponse, value: unknown, status = 200): void {
    res.writeHead(status, { 'content-type': 'application/json' }).end(JSON.stringify(value));
  }

  async start(): Promise<this> {
    const handler = (req: IncomingMessage, res: ServerResponse) => {
      let body = '';
      req.setEncoding('utf8');
      req.on('data', (c: string) => (body += c));
      req.on('end', () => {
        this.requests.push({ path: req.url ?? '/', headers: req.headers, body });
        this.onRequest?.(req.url ?? '/');
        this.answer(req, body, res);
      });
    };
    this.server = this.opts.tls ? https.createServer({ key: this.opts.tls.key, cert: this.opts.tls.cert }, handler) : http.createServer(handler);
    this.server.on('connection', (s: Socket) => {
      this.sockets.add(s);
      s.on('close', () => this.sockets.delete(s));
    });
    this.server.on('tlsClientError', () => {
      this.tlsRefusals++;
      this.onTlsRefused?.();
    });
    await new Promise<void>((resolve, reject) => {
      this.server.once('error', reject);
      this.server.listen(this.opts.port ?? 0, this.host, () => resolve());
    });
    this.port = (this.server.address() as AddressInfo).port;
    return this;
  }

  async stop(): Promise<void> {
    for (const s of this.sockets) s.destroy();
    this.held = [];
    await new Promise<void>((resolve) => this.server.close(() => resolve()));
  }

  protected newRrn(): string {
    return String(100000000000 + (randomBytes(4).readUInt32BE() % 899999999999));
  }
}

/** A Halyk terminal: JSON tasks posted to "/". */
export class HalykSim extends TerminalSim {
  /** The next purchases are QR payments (channel 7), sent as this value. */
  qrChannel: number | string | null = null;

  protected routeOf(path: string): string {
    return path === '/' ? 'task' : 'other';
  }

  override calls(task: string): number {
    return this.requests.filter((r) => this.routeOf(r.path) === 'task' && safeTask(r.body) === task).length;
  }

  protected answer(req: IncomingMessage, body: string, res: ServerResponse): void {
    if (req.method !== 'POST' || req.url !== '/') {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('Not Found');
      return;
    }
    let msg: { task?: string; data?: { amount?: string; tagRRN?: string } };
    try {
      msg = JSON.parse(body);
    } catch {
      res.writeHead(400).end('BAD REQUEST: not json');
      return;
    }
    const task = msg.task ?? '';
    const fault = this.takeFault(task);
    if (fault === 'busy') return this.json(res, { data: { result: 1008, msg: 'Terminal busy' } });
    if (fault === 'decline') return this.json(res, { data: { result: 5, msg: 'Declined' } });
    if (fault === 'badRequest') {
      res.writeHead(400, { 'content-type': 'text/plain' }).end('BAD REQUEST: no amount');
      return;
    }
    if (task === 'echo') {
      if (this.transportFault(fault, req, res)) return;
      return this.json(res, { data: { result: 0, terminalId: this.terminalId } });
    }
    if (task !== 'purchase' && task !== 'refund') return this.json(res, { data: { result: 2, msg: 'Unknown task' } });
    const amount = Number(msg.data?.amount);
    const txId = this.newRrn();
    // The money moves before the answer is lost: the worst case for the register.
    this.ledger.entries.push({ provider: 'halyk', terminalId: this.terminalId, kind: task, amount, txId, tag: this.ledger.tag });
    if (this.transportFault(fault, req, res)) return;
    const data: Record<string, unknown> = { result: 0, terminalId: this.terminalId, tagRRN: txId, receiptInfo: `HALYK\n${task} ${amount}\nRRN ${txId}` };
    if (task === 'purchase') {
      data.channel = this.qrChannel ?? 1;
      data.cardNo = '440043******1234';
    }
    this.json(res, { data });
  }
}

function safeTask(body: string): string | undefined {
  try {
    return JSON.parse(body).task;
  } catch {
    return undefined;
  }
}

interface KaspiProcess {
  id: string;
  kind: 'purchase' | 'refund';
  amount: number;
  method: string;
  polls: number;
  outcome: 'success' | 'fail';
  txId: string;
  recorded: boolean;
}

/** A Kaspi terminal: GET calls under "/v2/", HTTPS with tokens when protection is on. */
export class KaspiSim extends TerminalSim {
  serial = 'KSP-' + randomBytes(3).toString('hex');
  accessToken = '';
  refreshToken = '';
  /** The expiry text the terminal gives with new tokens. */
  expirationDate = '2099-01-01 10:00:00';
  /** Status queries a new process stays "wait" before it ends. */
  waitPolls = 1;
  /** Status queries answer "unknown" until actualize is asked (when true). */
  unknownUntilActualize = false;
  /** The next process ends "fail" (the customer cancelled on the terminal). */
  failNext = false;
  processes = new Map<string, KaspiProcess>();
  /** The id the next payment or refund gets (to check how ids travel in addresses). */
  nextProcessId?: string;
  /** A token refresh answers without a new refresh token. */
  refreshKeepsRefreshToken = false;

  protected routeOf(path: string): string {
    return path.split('?')[0].replace(/^\/v2\//, '');
  }

  /** New tokens, as after the "Allow" on the terminal; a refresh may keep the refresh token. */
  private issueTokens(refresh = false): Record<string, unknown> {
    this.accessToken = 'at-' + randomUUID();
    if (refresh && this.refreshKeepsRefreshToken) return { accessToken: this.accessToken, expirationDate: this.expirationDate };
    this.refreshToken = 'rt-' + randomUUID();
    return { accessToken: this.accessToken, refreshToken: this.refreshToken, expirationDate: this.expirationDate };
  }

  protected answer(req: IncomingMessage, _body: string, res: ServerResponse): void {
    const url = new URL(req.url ?? '/', 'http://sim');
    const route = this.routeOf(url.pathname);
    const q = url.searchParams;
    const fault = this.takeFault(route);
    if (fault === 'auth') return this.json(res, { message: 'Unauthorized' }, 401);
    if (fault === 'blocked') return this.json(res, { statusCode: 106, errorText: 'Kaspi Kassa is open' });
    if (fault === 'busy') return this.json(res, { statusCode: 3, errorText: 'Terminal busy' });
    if (req.method !== 'GET' || !url.pathname.startsWith('/v2/')) {
      res.writeHead(404, { 'content-type': 'text/plain' }).end('Not Found');
      return;
    }
    const secure = !!this.opts.tls;
    const open = route === 'register' || route === 'revoke';
    if (secure && !open && (req.headers.accesstoken !== this.accessToken || !this.accessToken)) return this.json(res, { message: 'bad token' }, 401);
    if (route === 'register') {
      if (this.transportFault(fault, req, res)) return;
      if (fault === 'emptyData') return this.json(res, { statusCode: 0, data: {} });
      return this.json(res, { statusCode: 0, data: this.issueTokens() });
    }
    if (route === 'revoke') {
      if (q.get('refreshToken') !== this.refreshToken) return this.json(res, { message: 'bad refresh token' }, 401);
      if (this.transportFault(fault, req, res)) return;
      return this.json(res, { statusCode: 0, data: this.issueTokens(true) });
    }
    if (route === 'deviceinfo') {
      if (this.transportFault(fault, req, res)) return;
      return this.json(res, { statusCode: 0, data: { terminalId: this.terminalId, serialNum: this.serial } });
    }
    if (route === 'payment' || route === 'refund') {
      const amount = Number(q.get('amount'));
      if (!Number.isInteger(amount) || amount <= 0) return this.json(res, { statusCode: 3, errorText: 'Wrong amount' });
      if (fault === 'decline') return this.json(res, { statusCode: 3, errorText: 'Wrong amount' });
      const p: KaspiProcess = {
        id: this.nextProcessId ?? 'p-' + randomUUID(),
        kind: route === 'payment' ? 'purchase' : 'refund',
        amount,
        method: q.get('method') ?? 'card',
        polls: 0,
        outcome: this.failNext ? 'fail' : 'success',
        txId: this.newRrn(),
        recorded: false,
      };
      this.failNext = false;
      this.nextProcessId = undefined;
      this.processes.set(p.id, p);
      if (this.transportFault(fault, req, res)) return;
      if (fault === 'emptyData') return this.json(res, { statusCode: 0, data: {} });
      return this.json(res, { statusCode: 0, data: { processId: p.id } });
    }
    if (route === 'status' || route === 'actualize') {
      if (this.transportFault(fault, req, res)) return;
      const p = this.processes.get(q.get('processId') ?? '');
      if (!p) return this.json(res, { statusCode: 2, errorText: 'Process not found' });
      return this.json(res, { statusCode: 0, data: this.statusOf(p, route === 'actualize') });
    }
    this.json(res, { statusCode: 1, errorText: 'Unknown method' });
  }

  private statusOf(p: KaspiProcess, actualize: boolean): Record<string, unknown> {
    if (!actualize) p.polls++;
    if (this.unknownUntilActualize && !actualize) return { status: 'unknown' };
    if (!actualize && p.polls <= this.waitPolls) return { status: 'wait' };
    if (p.outcome === 'fail') return { status: 'fail', message: 'Операция отменена' };
    if (!p.recorded) {
      p.recorded = true;
      this.ledger.entries.push({ provider: 'kaspi', terminalId: this.terminalId, kind: p.kind, amount: p.amount, txId: p.txId, tag: this.ledger.tag });
    }
    const qr = p.method === 'qr';
    return {
      status: 'success',
      transactionId: p.txId,
      chequeInfo: {
        method: qr ? 'qr' : 'card',
        storeName: 'Дүкен',
        address: 'Алматы',
        status: 'Одобрено',
        amount: `${p.amount} ₸`,
        cardMask: qr ? undefined : '*1234',
        rrn: qr ? undefined : p.txId,
        orderNumber: qr ? 'Q' + p.txId : undefined,
        date: '16.12.2026 10:00',
        terminalId: this.terminalId,
      },
    };
  }
}

export async function startHalykSim(opts: SimOptions): Promise<HalykSim> {
  return new HalykSim(opts).start();
}

export async function startKaspiSim(opts: SimOptions): Promise<KaspiSim> {
  return new KaspiSim(opts).start();
}
