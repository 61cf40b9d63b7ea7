// The process-wide stack of open dialogs, in the order they opened; only the top one takes keys.

export type ModalToken = object;

const stack: ModalToken[] = [];

export function pushModal(token: ModalToken): void {
  stack.push(token);
}

export function removeModal(token: ModalToken): void {
  const at = stack.lastIndexOf(token);
  if (at >= 0) stack.splice(at, 1);
}

export function isTopModal(token: ModalToken): boolean {
  return stack.length > 0 && stack[stack.length - 1] === token;
}

export function isModalOpen(): boolean {
  return stack.length > 0;
}

export function modalDepth(): number {
  return stack.length;
}
