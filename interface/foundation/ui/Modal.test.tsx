// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { OnScreenKeyboardProvider, useOnScreenKeyboard } from '../input/OnScreenKeyboard';
import { LanguageProvider } from '../i18n';
import { Modal, isModalOpen } from './Modal';

afterEach(cleanup);

function Two({ onOuter, onInner }: { onOuter: () => void; onInner: () => void }) {
  const [inner, setInner] = useState(true);
  return (
    <Modal title="outer" onClose={onOuter}>
      <button>in outer</button>
      {inner && (
        <Modal
          title="inner"
          onClose={() => {
            onInner();
            setInner(false);
          }}
        >
          <button>in inner</button>
        </Modal>
      )}
    </Modal>
  );
}

describe('Modal', () => {
  it('Escape closes only the top dialog, even once the top has gone', async () => {
    const onOuter = vi.fn();
    const onInner = vi.fn();
    render(<Two onOuter={onOuter} onInner={onInner} />);
    fireEvent.keyDown(window, { key: 'Escape' });
    await Promise.resolve();
    expect([onInner.mock.calls.length, onOuter.mock.calls.length]).toEqual([1, 0]);
    await screen.findByText('in outer');
    expect(screen.queryByText('in inner')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onOuter).toHaveBeenCalledTimes(1);
  });

  it('Escape stops at the dialog: the screen under it never sees it', () => {
    const screenKeys = vi.fn();
    const onClose = vi.fn();
    document.addEventListener('keydown', screenKeys);
    render(
      <Modal title="t" onClose={onClose}>
        <input data-testid="f" />
      </Modal>,
    );
    fireEvent.keyDown(screen.getByTestId('f'), { key: 'Escape' });
    fireEvent.keyDown(screen.getByTestId('f'), { key: 'x' });
    document.removeEventListener('keydown', screenKeys);
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(screenKeys.mock.calls.map((c) => (c[0] as KeyboardEvent).key)).toEqual(['x']);
  });

  it('a press on the overlay closes; a press inside the dialog does not', () => {
    const onClose = vi.fn();
    const { container } = render(
      <Modal title="t" onClose={onClose}>
        <p>body</p>
      </Modal>,
    );
    fireEvent.mouseDown(screen.getByText('body'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(container.querySelector('.modal-overlay')!);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('is announced as a modal dialog named by its title, with the close button of the dictionary', () => {
    const onClose = vi.fn();
    render(
      <LanguageProvider lang="ru" setLang={() => {}}>
        <Modal title="Количество" onClose={onClose} footer={<button>OK</button>} width={640} className="qty">
          x
        </Modal>
      </LanguageProvider>,
    );
    const dialog = screen.getByRole('dialog');
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    expect(document.getElementById(dialog.getAttribute('aria-labelledby')!)!.textContent).toBe('Количество');
    expect(dialog.className).toBe('modal qty');
    expect(dialog.style.maxWidth).toBe('640px');
    expect(dialog.querySelector('.modal-footer')!.textContent).toBe('OK');
    fireEvent.click(screen.getByRole('button', { name: 'Закрыть' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps the stack while open and empties it on close', () => {
    const { unmount } = render(
      <Modal title="t" onClose={() => {}}>
        x
      </Modal>,
    );
    expect(isModalOpen()).toBe(true);
    unmount();
    expect(isModalOpen()).toBe(false);
  });

  it('focuses its box without a focus inside, and gives the focus back to a button on close', () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const { unmount } = render(
      <Modal title="t" onClose={() => {}}>
        x
      </Modal>,
    );
    expect(document.activeElement).toBe(screen.getByRole('dialog'));
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });

  it('never gives the focus back to a text field', () => {
    const field = document.createElement('input');
    document.body.append(field);
    field.focus();
    const { unmount } = render(
      <Modal title="t" onClose={() => {}}>
        x
      </Modal>,
    );
    unmount();
    expect(document.activeElement).not.toBe(field);
    field.remove();
  });

  it.each([
    { keepKeyboard: false, openAfter: false },
    { keepKeyboard: true, openAfter: true },
  ])('keepKeyboard $keepKeyboard: keyboard open afterwards $openAfter', async ({ keepKeyboard, openAfter }) => {
    let kb: ReturnType<typeof useOnScreenKeyboard> | undefined;
    function Probe({ dialog }: { dialog: boolean }) {
      kb = useOnScreenKeyboard();
      return dialog ? (
        <Modal title="t" onClose={() => {}} keepKeyboard={keepKeyboard}>
          x
        </Modal>
      ) : null;
    }
    const { rerender } = render(
      <OnScreenKeyboardProvider enabled>
        <Probe dialog={false} />
      </OnScreenKeyboardProvider>,
    );
    kb!.show();
    await Promise.resolve();
    rerender(
      <OnScreenKeyboardProvider enabled>
        <Probe dialog />
      </OnScreenKeyboardProvider>,
    );
    await new Promise((r) => setTimeout(r, 0));
    expect(kb!.open).toBe(openAfter);
  });
});
