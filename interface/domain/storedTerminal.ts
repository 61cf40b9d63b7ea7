// A card terminal as the store keeps it, read by the terminal list and by the device link when it
// reseals or parks a shop's terminals.

/** One terminal as stored: its tokens sealed under `secrets`. */
export type StoredTerminal = Record<string, unknown>;
