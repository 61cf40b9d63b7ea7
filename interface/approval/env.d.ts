// Build settings of the administrator's key cards.
interface ImportMetaEnv {
  /** The prefix the issuing server hashes a key card's code with. */
  readonly VITE_ZOZIZ_KEY_PREFIX?: string;
}
