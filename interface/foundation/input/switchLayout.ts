import { invoke, isDesktop } from '../platform/shell';

/** Asks the shell to make US English the active layout; false outside the shell or on any failure. */
export async function switchKeyboardToEnglish(): Promise<boolean> {
  if (!isDesktop()) return false;
  try {
    return (await invoke('keyboard_to_english')) === true;
  } catch {
    return false;
  }
}
