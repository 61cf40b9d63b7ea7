// How the root's background steps report a failure: in the console, named, by the error's text.
export const messageOf = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export const logFailure =
  (what: string) =>
  (e: unknown): void =>
    console.error(`[zoziz] ${what}:`, messageOf(e));
