// Cash moves in the store, the record of a new move, and the two automatic moves: the opening
// amount from the shop's float, and the drawer the shift close collects from at log-out. A move's person token is sealed
// when the move is made and never looked up again later.
import type { LocalStore } from '../../foundation/store/types';
import { round2 } from '../../foundation/values/rounding';
import type { SaleReceipt } from '../../domain/saleRecords';
import { sealedCredential } from '../../server/link/sealedCredential';
import type { Seal } from '../../server/link/sealedCredential';
import { collectAmount, computeDrawerState, KEEP_LAST_MOVES, movesToPrune } from './drawerState';
import type { CashMove, CashMoveKind, DrawerState } from './drawerState';

export type CashMoveStoreBackend = Pick<LocalStore, 'listRecords' | 'putRecord' | 'deleteRecords' | 'listReceipts'>;

export type Warn = (message: string, error: unknown) => void;

const consoleWarn: Warn = (message, error) => console.warn(message, error);

export function listCashMoves(store: CashMoveStoreBackend): Promise<CashMove[]> {
  return store.listRecords('cashMoves');
}

/** Writes the record as it is (the sync engine's status updates). */
export function putCashMove(store: CashMoveStoreBackend, move: CashMove): Promise<void> {
  return store.putRecord('cashMoves', move.uuid, move.at, move.status, move);
}

/** Writes the move, then prunes; a failed prune is left for the next save and never fails this one. */
export async function saveCashMove(store: CashMoveStoreBackend, move: CashMove, warn: Warn = consoleWarn, keepLast = KEEP_LAST_MOVES): Promise<void> {
  await putCashMove(store, move);
  try {
    const drop = movesToPrune(await listCashMoves(store), keepLast);
    if (drop.length) await store.deleteRecords('cashMoves', drop);
  } catch (e) {
    warn('[zoziz] cash moves not pruned', e);
  }
}

export async function loadDrawerState(store: CashMoveStoreBackend): Promise<DrawerState> {
  const [moves, receipts, refunds] = await Promise.all([listCashMoves(store), store.listReceipts<SaleReceipt>(), store.listRecords('refunds')]);
  return computeDrawerState(moves, receipts, refunds);
}

/** Whoever makes a move: their token is the one held for them now, if any. */
export interface MovePerson {
  id: string;
  name: string;
  token?: unknown;
}

export interface NewMove {
  uuid: string;
  kind: CashMoveKind;
  amount: number;
  person: MovePerson;
  at: string;
  comment?: string;
  auto?: boolean;
}

/** The record of a new move, "pending", its token sealed (or left out when it cannot be). */
export async function buildCashMove(m: NewMove, seal?: Seal): Promise<CashMove> {
  const userToken = await sealedCredential(m.person.token, seal);
  const move: CashMove = { uuid: m.uuid, kind: m.kind, amount: round2(m.amount), userId: m.person.id, userName: m.person.name, at: m.at, status: 'pending' };
  if (m.comment !== undefined) move.comment = m.comment;
  if (userToken !== undefined) move.userToken = userToken;
  if (m.auto) move.auto = true;
  return move;
}

export interface AutoMoveDeps {
  store: CashMoveStoreBackend;
  now(): string;
  uuid(): string;
  seal?: Seal;
  warn?: Warn;
}

/**
 * The shop's change float as the first opening amount, once: nothing when any "set" exists.
 * Calls made while one runs share its answer.
 */
export function openingFloat(d: AutoMoveDeps): (amount: number, person: MovePerson, comment: string) => Promise<boolean> {
  let running: Promise<boolean> | null = null;
  const run = async (amount: number, person: MovePerson, comment: string) => {
    if (!(amount > 0)) return false;
    if ((await listCashMoves(d.store)).some((m) => m.kind === 'set')) return false;
    const move = await buildCashMove({ uuid: d.uuid(), kind: 'set', amount, person, at: d.now(), comment, auto: true }, d.seal);
    await saveCashMove(d.store, move, d.warn);
    return true;
  };
  return (amount, person, comment) => {
    if (!running) running = run(amount, person, comment).finally(() => (running = null));
    return running;
  };
}

/**
 * The drawer as the shift close reads and writes it: the state, the amount to collect, and a save
 * that seals the person's token as the move is made.
 */
export function shiftCloseDrawer(store: CashMoveStoreBackend, seal?: Seal, warn?: Warn) {
  return {
    load: () => loadDrawerState(store),
    collectAmount,
    async saveCashMove(move: CashMove): Promise<void> {
      const { userToken: plain, ...rest } = move;
      const userToken = await sealedCredential(plain, seal);
      await saveCashMove(store, userToken === undefined ? rest : { ...rest, userToken }, warn);
    },
  };
}
