// A credential as a stored record keeps it: sealed, or left out when it cannot be sealed. A value
// already sealed is kept as it is.
import { isSealed, seal as vaultSeal } from './vault';

export type Seal = (value: unknown) => Promise<unknown>;

export async function sealedCredential(value: unknown, seal: Seal = vaultSeal): Promise<unknown> {
  if (value === undefined || value === null || value === '') return undefined;
  if (isSealed(value)) return value;
  try {
    return (await seal(value)) ?? undefined;
  } catch {
    return undefined;
  }
}
