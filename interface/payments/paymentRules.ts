// The payment dialog's arithmetic and entry rules, apart from the screen: how the total splits
// into cash, card and debt, the whole-tenge card charge, change and shortage, what stops a
// confirm, the payments handed to checkout, and what each tap and key does to the entry.
import { round2 } from '../foundation/values/rounding';
import { foldForSearch } from '../foundation/catalog/fold';
import type { Client, Payment, PaymentResult } from '../domain/saleRecords';

export type PayMode = 'normal' | 'mixed' | 'debt';
export type PayMethod = 'cash' | 'card';
/** The two fields of the mixed mode; the typed one is entered, the other one computed. */
export type MixedSide = 'card' | 'cash';
export type PayField = 'tendered' | 'card' | 'cash' | 'prepaid';
export type PayFields = Record<PayField, string>;

export const QUICK_CASH = [500, 1000, 2000, 5000, 10000, 20000] as const;
/** More change than this is a typing slip, not a customer's banknote. */
export const MAX_CHANGE = 200_000;

/** What the cashier has entered; the split follows from it and the total. */
export interface PayEntry {
  total: number;
  mode: PayMode;
  method: PayMethod;
  typedSide: MixedSide;
  fields: PayFields;
}

export interface PaySplit {
  cashDue: number;
  /** The card part before the tiyn are written off. */
  card: number;
  /** Whole tenge: what the card is charged. */
  cardCharged: number;
  roundOff: number;
  debt: number;
  tendered: number;
  change: number;
  shortage: number;
}

/** A field's text as an amount; empty or unreadable text is 0. */
export function fieldAmount(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}

/** An amount as field text: "1000", "250.25". */
export function amountText(amount: number): string {
  return String(round2(amount));
}

/** Field text as shown: tenge in groups of three, "," for the point, a typed trailing point kept. */
export function entryDisplay(text: string): string {
  const [whole, fraction] = text.split('.');
  const grouped = whole.replace(/\B(?=(\d{3})+(?!\d))/g, '\u00a0');
  return fraction === undefined ? grouped : `${grouped},${fraction}`;
}

/** Cards take whole tenge: the fraction of the card part is written off. */
export function wholeCardCharge(card: number): { charged: number; roundOff: number } {
  if (card <= 0) return { charged: 0, roundOff: 0 };
  const roundOff = round2(card - Math.floor(round2(card)));
  return { charged: round2(card - roundOff), roundOff };
}

export function paySplit(entry: PayEntry): PaySplit {
  const { total, mode, fields } = entry;
  let cashDue = 0;
  let card = 0;
  let debt = 0;
  if (mode === 'normal') {
    if (entry.method === 'card') card = total;
    else cashDue = total;
  } else if (mode === 'mixed') {
    const typed = Math.min(fieldAmount(fields[entry.typedSide]), total);
    const other = round2(total - typed);
    if (entry.typedSide === 'card') {
      card = typed;
      cashDue = other;
    } else {
      cashDue = typed;
      card = other;
    }
  } else {
    cashDue = Math.min(fieldAmount(fields.prepaid), total);
    debt = round2(total - cashDue);
  }
  const { charged, roundOff } = wholeCardCharge(card);
  // Only normal cash reads the tendered field; empty there means the exact amount.
  const cashOnly = mode === 'normal' && entry.method === 'cash';
  const tendered = cashOnly && fields.tendered !== '' ? fieldAmount(fields.tendered) : cashDue;
  return {
    cashDue,
    card,
    cardCharged: charged,
    roundOff,
    debt,
    tendered,
    change: round2(Math.max(tendered - cashDue, 0)),
    shortage: round2(Math.max(cashDue - tendered, 0)),
  };
}

export type PayMessage = 'mixedNeedBoth' | 'changeTooBig' | 'needClient';
export interface PayProblem {
  field: PayField | 'client';
  message?: PayMessage;
}

/** The first rule the entry breaks, or null when it may be confirmed. */
export function payProblem(entry: PayEntry, split: PaySplit, hasClient: boolean): PayProblem | null {
  // The card part itself, not its whole tenge: a part under one tenge is written off, not refused.
  if (entry.mode === 'mixed' && (split.card <= 0 || split.cashDue <= 0)) {
    return { field: entry.typedSide, message: 'mixedNeedBoth' };
  }
  if (split.shortage > 0) return { field: 'tendered' };
  if (split.change > MAX_CHANGE) return { field: 'tendered', message: 'changeTooBig' };
  if (entry.mode === 'debt' && !hasClient) return { field: 'client', message: 'needClient' };
  return null;
}

/** The payments in their fixed order; a sale with nothing to pay carries one zero cash payment. */
export function buildPayments(split: PaySplit): Payment[] {
  const payments: Payment[] = [];
  if (split.cashDue > 0) payments.push({ method: 'cash', amount: split.cashDue, tendered: split.tendered });
  if (split.cardCharged > 0) payments.push({ method: 'card', amount: split.cardCharged });
  if (split.debt > 0) payments.push({ method: 'debt', amount: split.debt });
  return payments.length > 0 ? payments : [{ method: 'cash', amount: 0, tendered: 0 }];
}

export function paymentResult(payments: Payment[], split: PaySplit, extra: { customer?: Client; noPrint?: boolean }): PaymentResult {
  const result: PaymentResult = { payments, change: split.change };
  if (extra.customer) result.customer = extra.customer;
  if (split.roundOff > 0) result.roundOff = split.roundOff;
  if (extra.noPrint) result.noPrint = true;
  return result;
}

/** The clients a debt search lists: by folded name, or by the digits of the phone. */
export function searchClients<C extends Client>(clients: readonly C[], query: string, limit = 50): C[] {
  const folded = foldForSearch(query.trim());
  const digits = folded.replace(/\D/g, '');
  const hits: C[] = [];
  for (const c of clients) {
    if (hits.length >= limit) break;
    const name = foldForSearch(String(c.name ?? ''));
    const phone = String(c.phone ?? '').replace(/\D/g, '');
    if (folded === '' || name.includes(folded) || (digits !== '' && phone.includes(digits))) hits.push(c);
  }
  return hits;
}

// ---- The entry as the cashier works it ----

export interface EntryState {
  mode: PayMode;
  method: PayMethod;
  typedSide: MixedSide;
  fields: PayFields;
  active: PayField;
  /** The next key replaces the active field. */
  fresh: boolean;
  showProblems: boolean;
  qrOn: boolean;
}

export const initialEntry: EntryState = {
  mode: 'normal',
  method: 'cash',
  typedSide: 'card',
  fields: { tendered: '', card: '', cash: '', prepaid: '' },
  active: 'tendered',
  fresh: true,
  showProblems: false,
  qrOn: false,
};

export type EntryAction =
  | { type: 'mode'; mode: PayMode; canDebt: boolean }
  | { type: 'method'; method: PayMethod }
  | { type: 'tap'; field: PayField; total: number }
  | { type: 'edit'; text: string }
  | { type: 'quick'; amount: number }
  | { type: 'qr'; on: boolean }
  | { type: 'attempt' };

export function entryOf(state: EntryState, total: number): PayEntry {
  return { total, mode: state.mode, method: state.method, typedSide: state.typedSide, fields: state.fields };
}

export function entryReducer(state: EntryState, action: EntryAction): EntryState {
  switch (action.type) {
    case 'mode': {
      if (action.mode === 'debt' && !action.canDebt) return state;
      const active: PayField = action.mode === 'mixed' ? state.typedSide : action.mode === 'debt' ? 'prepaid' : 'tendered';
      return {
        ...state,
        mode: action.mode,
        fields: { ...state.fields, tendered: '' },
        active,
        fresh: true,
        showProblems: false,
        qrOn: false,
      };
    }
    case 'method':
      return { ...state, method: action.method };
    case 'tap': {
      const next: EntryState = { ...state, active: action.field, fresh: true, qrOn: false };
      const side = action.field;
      if (state.mode === 'mixed' && (side === 'card' || side === 'cash') && side !== state.typedSide) {
        const split = paySplit(entryOf(state, action.total));
        next.fields = { ...state.fields, [side]: amountText(side === 'card' ? split.card : split.cashDue) };
        next.typedSide = side;
      }
      return next;
    }
    case 'edit':
      return { ...state, fields: { ...state.fields, [state.active]: action.text }, fresh: false };
    case 'quick': {
      const target: PayField = state.mode === 'mixed' ? state.typedSide : 'tendered';
      const text = amountText(fieldAmount(state.fields[target]) + action.amount);
      return { ...state, fields: { ...state.fields, [target]: text }, active: target, fresh: false, qrOn: false };
    }
    case 'qr':
      return { ...state, qrOn: action.on };
    case 'attempt':
      return { ...state, showProblems: true };
  }
}

// ---- Terminals ----

export type TerminalStatus = 'unknown' | 'reachable' | 'unreachable';
export const MANUAL_TERMINAL = 'manual';

/**
 * The terminal to use once checks have answered: a failed choice moves to the first terminal
 * that answered, unless the cashier picked it or "manual" is chosen.
 */
export function terminalAfterChecks(chosen: string, byHand: boolean, terminals: ReadonlyArray<{ id: string; status: TerminalStatus }>): string {
  if (byHand || chosen === MANUAL_TERMINAL) return chosen;
  const current = terminals.find((t) => t.id === chosen);
  if (current?.status !== 'unreachable') return chosen;
  return terminals.find((t) => t.status === 'reachable')?.id ?? chosen;
}

/** What the screen shows besides the fields, from the entry and the terminals. */
export function payView(state: EntryState, split: PaySplit, opts: { payQr?: string | null; terminalCount: number; chosenTerminal: string }) {
  const qrAvailable = !!opts.payQr && split.card > 0 && (opts.terminalCount === 0 || opts.chosenTerminal === MANUAL_TERMINAL);
  const cardOnly = state.mode === 'normal' && state.method === 'card';
  const qrShown = qrAvailable && (cardOnly || (state.mode === 'mixed' && state.qrOn));
  return {
    qrAvailable,
    qrShown,
    numpadShown: !cardOnly && !qrShown,
    quickShown: !qrShown && ((state.mode === 'normal' && state.method === 'cash') || state.mode === 'mixed'),
    terminalPicker: split.card > 0 && opts.terminalCount > 0,
  };
}

/** Keys less than this apart are the tail of a scanner's burst, not a cashier's Enter. */
export const ENTER_GAP_MS = 50;

/** Without a numpad the dialog hears Enter itself; a scanner's closing Enter is not a confirm. */
export class EnterGuard {
  private last = Number.NEGATIVE_INFINITY;

  /** Fed every key; true when this one is an Enter that confirms. */
  key(now: number, isEnter: boolean): boolean {
    const fast = now - this.last < ENTER_GAP_MS;
    this.last = now;
    return isEnter && !fast;
  }
}
