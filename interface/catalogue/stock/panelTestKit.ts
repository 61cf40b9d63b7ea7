// What the stock panels' component tests press and read: the on-screen number keys, the item
// field, and the page text with the number format's no-break spaces made plain.
import { fireEvent, screen } from '@testing-library/preact';

export const plain = (s: string | null | undefined) => (s ?? '').replace(/[\u00a0\u202f]/g, ' ');
export const text = () => plain(document.body.textContent);
export const button = (name: string | RegExp) => screen.getByRole('button', { name }) as HTMLButtonElement;
export const tap = (el: Element) => {
  fireEvent.pointerDown(el);
  fireEvent.click(el, { detail: 1 });
};
export const type = (digits: string) => {
  for (const d of digits) tap([...document.querySelectorAll('.numpad-key')].find((b) => b.textContent === d)!);
};
export const ok = () => tap(document.querySelector('.numpad-ok')!);
export const field = () => screen.getByPlaceholderText('Сканируйте штрихкод или введите название') as HTMLInputElement;
export const scan = (code: string) => {
  fireEvent.input(field(), { target: { value: code } });
  fireEvent.keyDown(field(), { key: 'Enter' });
};
