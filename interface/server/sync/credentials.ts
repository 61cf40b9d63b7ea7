// Credentials in stored records stay sealed at rest and are opened only for the request that
// carries them. One that cannot be opened is left out of the request; the record is still sent.
import { isSealed, unseal } from '../link/vault';

export type OpenSecret = (value: unknown) => Promise<unknown>;

/** The plain value of a sealed credential, undefined when it cannot be opened; a plain one as it is. */
export const openSecret: OpenSecret = async (value) => {
  if (!isSealed(value)) return value;
  try {
    return await unseal(value);
  } catch {
    return undefined;
  }
};

type Obj = Record<string, unknown>;

/** The object with the named fields opened (fields that cannot be opened are dropped). */
export async function openFields<T extends Obj>(obj: T, fields: readonly string[], open: OpenSecret): Promise<T> {
  const out: Obj = { ...obj };
  for (const f of fields) {
    if (!(f in out) || out[f] === undefined) continue;
    const plain = await open(out[f]);
    if (plain === undefined) delete out[f];
    else out[f] = plain;
  }
  return out as T;
}
