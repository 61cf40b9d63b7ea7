// The records of one sale as the sale screen builds them and the store keeps them: the cart line
// (which becomes the receipt line), the sale's identity, discounts, removals and their sessions,
// approvals, payments and the receipt itself. Every later screen (payment, refunds, journal,
// sync, printing) reads these shapes, so they live in one place.

/** A requested discount: a line's own ("pct", "unit", "sum") or the receipt's ("pct", "sum"). */
export interface DiscountSpec {
  mode: 'pct' | 'unit' | 'sum';
  value: number;
}

/** One cart line; the same record becomes a receipt line at checkout. */
export interface SaleLine {
  key: string;
  itemId?: string;
  name: string;
  unit: string;
  price: number;
  qty: number;
  addedAt: number;
  barcode?: string;
  priceManual?: boolean;
  disc?: DiscountSpec;
  /** The discount actually given; written only into the receipt copy at checkout. */
  discount?: number;
}

/** The sale being built: its UUID and, once taken, its receipt number. */
export interface SaleIdentity {
  uuid: string;
  receiptNo?: number;
}

/** An administrator's approval; `token` and `proof` are credentials, stored only sealed. */
export interface Approval {
  userId: string;
  name: string;
  via: 'key' | 'pin';
  keyId?: string;
  proof?: unknown;
  token?: unknown;
}

export interface CartRemoval {
  uuid: string;
  at: string;
  kind: 'minus' | 'delete';
  itemId?: string;
  name: string;
  barcode?: string;
  unit: string;
  qty: number;
  price: number;
  quick: boolean;
  cashierId: string;
  approval?: Approval;
}

export interface OpenCartSession {
  id: string;
  startedAt: string;
  lastAt: number;
  removals: CartRemoval[];
}

export interface CartSession {
  uuid: string;
  outcome: 'idle' | 'annulled';
  cashierId: string;
  startedAt: string;
  endedAt: string;
  removals: CartRemoval[];
  status: 'pending' | 'synced' | 'error';
  /** Why the server refused it, while its status is "error". */
  error?: string;
}

/** A payment terminal's answer to a successful payment or refund, or a manual result. */
export interface TerminalResult {
  provider: 'halyk' | 'kaspi';
  terminalName: string;
  terminalId?: string;
  method: 'card' | 'qr';
  txId?: string;
  cardMask?: string;
  slip?: string;
  manual?: boolean;
  approvedById?: string;
  approvedByName?: string;
  /** The confirming person's cashier token: a credential, stored only sealed. */
  approvedToken?: unknown;
}

export type PaymentMethod = 'cash' | 'card' | 'debt' | 'bonus';

export interface Payment {
  method: PaymentMethod;
  amount: number;
  tendered?: number;
  terminal?: TerminalResult;
}

export interface ClientRef {
  _id: string;
  name: string;
}

/** A customer as the server sends it; debt mode needs one. */
export interface Client extends ClientRef {
  phone?: string;
  debt?: number;
  [field: string]: unknown;
}

export interface PaymentResult {
  payments: Payment[];
  change: number;
  customer?: ClientRef & Record<string, unknown>;
  roundOff?: number;
  noPrint?: true;
}

export interface LoyaltyCard {
  _id: string;
  code: string;
  kind: 'discount' | 'cashback' | 'employee';
  percent: number;
  validDays?: number;
  activatedAt?: string | null;
  expiresAt?: string | null;
  balance?: number;
  holder?: string;
  clientId?: string;
  userId?: string;
}

export interface CashierAuth {
  mode: 'online' | 'offline';
  /** A credential: sealed at rest; a receipt stored with a plain token is still read and sent. */
  token?: unknown;
}

/** One completed sale, stored "pending" until the server takes it. */
export interface SaleReceipt {
  uuid: string;
  receiptNo: number;
  cartSessionId?: string;
  removals?: CartRemoval[];
  createdAt: string;
  cashierId: string;
  cashierName: string;
  priceTierCode: string;
  customer?: ClientRef;
  lines: SaleLine[];
  manualDiscount?: number;
  receiptDisc?: DiscountSpec;
  payments: Payment[];
  total: number;
  roundOff?: number;
  change: number;
  status: 'pending' | 'synced' | 'error';
  card?: Pick<LoyaltyCard, '_id' | 'code' | 'kind' | 'percent' | 'holder'>;
  discount?: number;
  bonusAccrued?: number;
  seller?: ClientRef;
  cashierAuth?: CashierAuth;
  serverId?: string;
  error?: string;
}

/** What the shift report prints. */
export interface ShiftReport {
  cashierName: string;
  from: string;
  to: string;
  receipts: number;
  total: number;
  cash: number;
  card: number;
  debt: number;
  refunds: number;
  refundsTotal: number;
  drawer: number | null;
  handOver?: { amount: number; left: number };
}
