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

/** A copy of the object with the named fields opened (fields that cannot be opened are dropped). */
export async function openFields<T extends object>(obj: T, fields: readonly string[], open: OpenSecret): Promise<T> {
  const out = { ...obj };
  for (const f of fields) {
    const sealed: unknown = Reflect.get(out, f);
    if (sealed === undefined) continue;
    const plain = await open(sealed);
    if (plain === undefined) Reflect.deleteProperty(out, f);
    else Reflect.set(out, f, plain);
  }
  return out;
}
