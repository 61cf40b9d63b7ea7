// The part of the local store that this folder needs; the foundation's store satisfies it.
export interface KvStore {
  getKV<T = unknown>(key: string): Promise<T | null>;
  setKV(key: string, value: unknown): Promise<void>;
  delKV(key: string): Promise<void>;
}
