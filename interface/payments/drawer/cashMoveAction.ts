// The application root's cash move action: a move asked for by hand from the drawer panel is
// stored "pending" under the uuid its entry view made, with the acting person's token sealed now,
// and a sync pass is asked for.
import type { Seal } from '../../server/link/sealedCredential';
import { buildCashMove, saveCashMove } from './cashMoves';
import type { CashMoveStoreBackend, MovePerson, Warn } from './cashMoves';
import type { CashMoveKind } from './drawerState';

export interface CashMoveDeps {
  store: CashMoveStoreBackend;
  now(): string;
  requestSync(): void;
  /** The cashier token the register holds for a person now, when the request carries none. */
  tokenFor?(id: string): unknown;
  seal?: Seal;
  warn?: Warn;
}

/** A move asked for by hand: its uuid comes from the entry view that asked for it. */
export interface CashMoveRequest {
  uuid: string;
  kind: CashMoveKind;
  amount: number;
  person: MovePerson;
}

/** The application root's move action: store the move "pending", then a sync pass. */
export function cashMoveAction(d: CashMoveDeps): (request: CashMoveRequest) => Promise<void> {
  return async (r) => {
    const person = r.person.token === undefined && d.tokenFor ? { ...r.person, token: d.tokenFor(r.person.id) } : r.person;
    await saveCashMove(d.store, await buildCashMove({ ...r, person, at: d.now() }, d.seal), d.warn);
    d.requestSync();
  };
}
