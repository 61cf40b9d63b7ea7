// Names offered for a new unknown-code line: the server's suggestions for the barcode, cached per
// code for the screen's life, offered only when they come within 1.5 s and the line is still the
// unnamed last line with no dialog open. Failures are ignored.
export const SUGGEST_DEADLINE_MS = 1_500;

export interface SuggestionOffer {
  key: string;
  code: string;
  names: string[];
}

export interface NameSuggestionsDeps {
  now(): number;
  source: ((code: string) => Promise<string[]>) | null;
  enabled(): boolean;
  /** Whether the offer may still be shown: the line is the last, unnamed, and no dialog is open. */
  stillFits(offer: SuggestionOffer): boolean;
  offer(offer: SuggestionOffer): void;
}

export class NameSuggestions {
  private readonly cache = new Map<string, string[]>();

  constructor(private readonly deps: NameSuggestionsDeps) {}

  async suggestNames(key: string, code: string): Promise<void> {
    const { deps } = this;
    if (!deps.source || !deps.enabled()) return;
    const deadline = deps.now() + SUGGEST_DEADLINE_MS;
    let names = this.cache.get(code);
    if (!names) {
      try {
        const answer = await deps.source(code);
        names = Array.isArray(answer) ? answer.filter((n) => typeof n === 'string' && n.trim() !== '') : [];
        this.cache.set(code, names);
      } catch {
        return;
      }
    }
    if (names.length === 0 || deps.now() > deadline) return;
    const offer = { key, code, names };
    if (deps.stillFits(offer)) deps.offer(offer);
  }
}
