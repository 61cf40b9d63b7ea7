// An administrator's key card as the register keeps it: only the double hash of its code, so a
// stolen database does not give the card.
export interface AdminKey {
  id: string;
  userId: string;
  name: string;
  permissions?: Record<string, unknown>;
  check: string;
}
