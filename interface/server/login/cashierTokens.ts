// In-memory tokens of the cashiers who signed in during this run; they ride in x-cashier-token.
// The persistent copy lives sealed in the store (cashier log-in keeps it).

const tokens = new Map<string, string>();

export function rememberCashierToken(id: string, token: unknown): void {
  if (!id || typeof token !== 'string' || token === '') return;
  tokens.set(id, token);
}

export function cashierTokenFor(id: string | null | undefined): string | undefined {
  if (!id) return undefined;
  return tokens.get(id);
}

export function clearCashierTokens(): void {
  tokens.clear();
}
