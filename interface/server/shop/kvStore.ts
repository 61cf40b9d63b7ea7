// The part of the local store that this folder needs; the foundation's store satisfies it.
export type { KvStore } from '../../foundation/store/types';
