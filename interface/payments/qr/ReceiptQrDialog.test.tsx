// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import { ReceiptQrDialog } from './ReceiptQrDialog';
import type { ReceiptQrDialogProps } from './ReceiptQrDialog';

afterEach(() => cleanup());

const plain = (s: string | null | undefined) => (s ?? '').replace(/\u00a0/g, ' ');
const address = 'https://app.orvanta.example.kz/checkview/0b6f6a0e-3c1e-4f6b-9a51-2f7d2a8b9c10';

function mount(over: Partial<ReceiptQrDialogProps> = {}) {
  const close = vi.fn();
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <ReceiptQrDialog receipt={{ receiptNo: 12, total: 4500, change: 500 }} address={address} online close={close} {...over} />
    </LanguageProvider>,
  );
  return { close };
}

it('shows the code, the total and the change, with "done" focused', () => {
  const { close } = mount();
  expect(plain(document.querySelector('.modal-title')?.textContent)).toBe('Электронный чек №12');
  expect(document.querySelector('.receipt-qr svg')?.getAttribute('viewBox')).toBe('0 0 41 41');
  const body = plain(document.body.textContent);
  expect(body).toContain('ИТОГО 4 500 ₸');
  expect(body).toContain('Сдача 500 ₸');
  expect(body).not.toContain('Нет связи');
  expect(screen.queryByText('Отправить')).toBeNull();
  const done = screen.getByRole('button', { name: 'Готово' });
  expect(document.activeElement).toBe(done);
  fireEvent.click(done);
  expect(close).toHaveBeenCalledTimes(1);
});

it('offline it says the link opens once the receipt reaches the server; no change, no change line', () => {
  mount({ online: false, receipt: { receiptNo: 3, total: 100, change: 0 } });
  const body = plain(document.body.textContent);
  expect(body).toContain('Нет связи: ссылка откроется, когда чек дойдёт до сервера.');
  expect(body).not.toContain('Сдача');
});

it('shares by WhatsApp only to a full number; Enter does the same as the button', () => {
  const navigate = vi.fn();
  mount({ whatsApp: { shopName: 'Дүкен', url: 'https://www.orvanta.example.kz/checkview/1', phone: '8 705 555', navigate } });
  const field = screen.getByPlaceholderText('7XX XXX XX XX') as HTMLInputElement;
  expect(field.value).toBe('8 705 555');
  fireEvent.click(screen.getByRole('button', { name: 'Отправить' }));
  expect(screen.getByRole('alert').textContent).toBe('Введите номер полностью: +7 7XX XXX XX XX');
  expect(navigate).not.toHaveBeenCalled();
  fireEvent.input(field, { target: { value: '8 705 555 66 77' } });
  expect(screen.queryByRole('alert')).toBeNull();
  fireEvent.keyDown(field, { key: 'Enter' });
  const text = 'Дүкен: электронный чек №12 на 4\u00a0500 ₸\nhttps://www.orvanta.example.kz/checkview/1';
  expect(navigate).toHaveBeenCalledWith(`https://wa.me/77055556677?text=${encodeURIComponent(text)}`);
});
