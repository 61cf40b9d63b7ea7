// The time source that logic takes as a parameter, so tests can fix "now".
export type Clock = () => number;

export const systemClock: Clock = () => Date.now();

/** ISO 8601 UTC text of a clock reading. */
export function isoAt(ms: number): string {
  return new Date(ms).toISOString();
}
