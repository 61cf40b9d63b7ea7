// The canned server of demo mode. It takes every register call at the one door all DeviceApi
// calls pass (`call`), so a call added to DeviceApi later is answered here too: by its path when
// the demo knows it, else with the plain error "demo".
import { DeviceApi } from '../api/deviceApi';
import type { CashierAnswer, CashierRecord, DeviceCall } from '../api/deviceApi';
import type { StarterCatalog } from '../../domain/starterCatalog';
import type { CatalogAnswer, CatalogFull } from '../api/catalogFetch';
import { DEMO_BOOTSTRAP, DEMO_CARDS, DEMO_CASHIER, DEMO_CLIENTS, DEMO_OWNER, DEMO_TIERS } from './demoData';
import { DEMO_LINK } from './demoMode';

export const DEMO_ANSWER_MS = 120;

export interface DemoApiDeps {
  loadCatalog(): Promise<StarterCatalog>;
  /** Resolves after the given milliseconds; the demo's answers come after DEMO_ANSWER_MS. */
  sleep?(ms: number): Promise<void>;
}

type Body = Record<string, unknown>;
type Answer = { value: unknown; now?: boolean } | { catalog: true };

function cashierFor(id: unknown): CashierAnswer {
  return { cashier: id === DEMO_CASHIER.id ? DEMO_CASHIER : DEMO_OWNER };
}

/** The demo's answer for a call, or null for the calls that demo mode does not serve. */
function answerFor(method: string, path: string, body: Body): Answer | null {
  const key = `${method} ${path}`;
  switch (key) {
    case 'GET /pos-terminal/bootstrap':
      return { value: DEMO_BOOTSTRAP };
    case 'GET /pos-terminal/cashiers':
      return { value: { cashiers: [DEMO_OWNER, DEMO_CASHIER].map(({ id, name }): CashierRecord => ({ id, name })) } };
    case 'POST /pos-terminal/login':
      return { value: cashierFor(body.cashierId) };
    case 'GET /pos-terminal/catalog':
      return { catalog: true };
    case 'GET /pos-terminal/clients':
      return { value: { clients: DEMO_CLIENTS } };
    case 'GET /pos-terminal/cards':
      return { value: { cards: DEMO_CARDS } };
    case 'GET /pos-terminal/keys':
      return { value: { keys: [] } };
    case 'GET /pos-terminal/zoziz/scale-hotkeys':
      return { value: { keyCount: 112, itemIds: [], saved: false } };
    case 'POST /pos-terminal/sales':
      return { value: { order: { _id: body.clientUuid, receiptNo: body.receiptNo } } };
    case 'POST /pos-terminal/cash-movements':
    case 'POST /pos-terminal/session-events':
    case 'POST /pos-terminal/cart-sessions':
      return { value: { ok: true } };
    case 'POST /pos-terminal/refunds':
      return { value: { refund: { _id: body.uuid ?? body.clientUuid } } };
    case 'GET /pos-terminal/refunds':
      return { value: { refunds: [] } };
    case 'POST /pos-terminal/unlink':
      return { value: { message: 'demo' } };
  }
  if (method === 'GET' && path.startsWith('/pos-terminal/cashiers/')) return { value: cashierFor(decodeURIComponent(path.slice(23))) };
  if (method === 'GET' && path.startsWith('/pos-terminal/barcode-suggestions/')) return { value: { suggestions: [] }, now: true };
  return null;
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export class DemoApi extends DeviceApi {
  private readonly loadCatalog: () => Promise<StarterCatalog>;
  private readonly sleep: (ms: number) => Promise<void>;

  constructor(deps: DemoApiDeps) {
    super({ ...DEMO_LINK });
    this.loadCatalog = deps.loadCatalog;
    this.sleep = deps.sleep ?? wait;
  }

  override async call<T>(c: DeviceCall): Promise<T> {
    const path = c.path.split('?')[0];
    const answer = answerFor(c.method, path, (c.body && typeof c.body === 'object' ? c.body : {}) as Body);
    // Not an ApiError: nothing of the server's error rules applies to a call demo mode refuses.
    if (!answer) throw new Error('demo');
    if ('catalog' in answer) {
      const full = await this.catalog();
      return (full.kind === 'full' ? full.data : null) as T;
    }
    if (!answer.now) await this.sleep(DEMO_ANSWER_MS);
    return structuredClone(answer.value) as T;
  }

  /** The full catalogue: the starter catalogue's items and sections with the demo tiers. */
  // Always the whole catalogue: there is no revision to compare in demo mode.
  override async catalog(): Promise<CatalogAnswer> {
    const { items, quickSections } = await this.loadCatalog();
    return { kind: 'full', data: { items, priceTiers: DEMO_TIERS, quickSections } as unknown as CatalogFull };
  }
}
