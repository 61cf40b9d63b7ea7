// Items created offline carry a local id until the server has created them; records that name
// such an item wait for it and are sent with the server's id.

export const LOCAL_ID_PREFIX = 'local-';

export interface DraftRef {
  uuid: string;
  status?: string;
  serverId?: string;
}

export function isLocalItemId(id: unknown): id is string {
  return typeof id === 'string' && id.startsWith(LOCAL_ID_PREFIX);
}

/**
 * A server id as it is; a local id gives its synced draft's server id, null while the draft is
 * pending, and undefined when the draft is unknown, rejected or synced without an id.
 */
export type LocalIdResolver = (id: string) => string | null | undefined;

/**
 * `kept` holds the server ids of local items whose drafts may be gone already (they are dropped
 * after a while); it answers for a local id that no draft answers for.
 */
export function localIdResolver(drafts: readonly DraftRef[], kept: Readonly<Record<string, string>> = {}): LocalIdResolver {
  const byId = new Map(drafts.map((d) => [d.uuid, d]));
  return (id) => {
    if (!isLocalItemId(id)) return id;
    const d = byId.get(id);
    const known = Object.hasOwn(kept, id) ? kept[id] : undefined;
    if (!d) return known;
    if (d.status === 'synced') return d.serverId ? d.serverId : known;
    return d.status === 'error' ? undefined : null;
  };
}

/** Whether any of these item ids waits for a pending local item. */
export function waitsForLocalItem(ids: ReadonlyArray<string | undefined>, resolve: LocalIdResolver): boolean {
  return ids.some((id) => id !== undefined && resolve(id) === null);
}
