// Named moments of the page for the figures taken in the real window: user-timing marks
// ("zoziz:<what>") that the benchmarks read back; nothing else reads them.

export function markMoment(what: string): void {
  try {
    globalThis.performance?.mark?.(`zoziz:${what}`);
  } catch {
    // A timeline without user timing: the figures are only missing.
  }
}
