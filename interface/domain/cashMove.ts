// A move of cash into or out of the drawer (or the drawer's opening amount), as the register
// keeps it until the server has it.

export type CashMoveKind = 'set' | 'in' | 'out';

export interface CashMove {
  uuid: string;
  kind: CashMoveKind;
  amount: number;
  comment?: string;
  userId: string;
  userName: string;
  /** The person's cashier token: a credential, stored only sealed. */
  userToken?: unknown;
  at: string;
  auto?: boolean;
  status: 'pending' | 'synced' | 'error';
  /** Why the server refused it, while its status is "error". */
  error?: string;
}
