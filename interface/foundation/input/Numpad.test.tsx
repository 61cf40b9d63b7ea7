// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../i18n';
import { Numpad } from './Numpad';
import type { NumpadProps } from './Numpad';
import { NumberDialog } from './NumberDialog';
import type { NumberDialogProps } from './NumberDialog';
import { NumberStepDialog } from './NumberStepDialog';
import { Modal } from '../ui/Modal';

afterEach(cleanup);

function Pad(props: Partial<NumpadProps> & { start?: string; onValue?: (v: string) => void }) {
  const [value, setValue] = useState(props.start ?? '');
  return (
    <Numpad
      {...props}
      value={value}
      onChange={(v) => {
        setValue(v);
        props.onValue?.(v);
      }}
    />
  );
}

const ru = (ui: preact.ComponentChildren) => (
  <LanguageProvider lang="ru" setLang={() => {}}>
    {ui}
  </LanguageProvider>
);

/** A real press: the pointer goes down on the key, then the click. */
const tap = (el: Element) => {
  fireEvent.pointerDown(el);
  fireEvent.click(el, { detail: 1 });
};
const key = (name: string) => screen.getByRole('button', { name });

describe('Numpad', () => {
  it('lays out the keys by its options', () => {
    const { container, rerender } = render(ru(<Pad onOk={() => {}} okLabel="Готово" />));
    expect([...container.querySelectorAll('.numpad-key')].map((b) => b.textContent || b.getAttribute('aria-label'))).toEqual([
      '7',
      '8',
      '9',
      '4',
      '5',
      '6',
      '1',
      '2',
      '3',
      ',',
      '0',
      'Стереть последний символ',
      'Сброс',
      'Готово',
    ]);
    rerender(ru(<Pad allowDecimal={false} />));
    expect(container.querySelector('.numpad-key:nth-child(10)')!.textContent).toBe('00');
    expect(container.querySelector('.numpad-reset')!.classList.contains('numpad-span3')).toBe(true);
  });

  it('a click fires only on the key the press began on; a keyboard click always fires', () => {
    const onValue = vi.fn();
    render(ru(<Pad onValue={onValue} />));
    fireEvent.pointerDown(key('7'));
    fireEvent.click(key('8'), { detail: 1 });
    expect(onValue).not.toHaveBeenCalled();
    fireEvent.click(key('9'), { detail: 0 });
    tap(key('7'));
    expect(onValue.mock.calls.map((c) => c[0])).toEqual(['9', '97']);
  });

  it('physical keys: digits under any layout, comma and point, Backspace, Delete, Enter', () => {
    const onValue = vi.fn();
    const onOk = vi.fn();
    render(ru(<Pad onValue={onValue} onOk={onOk} scannerGuard={false} />));
    const press = (init: KeyboardEventInit) => fireEvent.keyDown(window, init);
    expect(press({ key: '1', code: 'Digit1' })).toBe(false);
    press({ key: 'ә', code: 'Digit2' });
    press({ key: '.', code: 'Period' });
    press({ key: ',', code: 'Comma' });
    press({ key: '5', code: 'Numpad5' });
    press({ key: 'Backspace', code: 'Backspace' });
    press({ key: 'Delete', code: 'Delete' });
    press({ key: 'Enter', code: 'Enter' });
    expect(press({ key: 'a', code: 'KeyA' })).toBe(true);
    expect(onValue.mock.calls.map((c) => c[0])).toEqual(['1', '12', '12.', '12.5', '12.', '']);
    expect(onOk).toHaveBeenCalledTimes(1);
  });

  it('under a dialog only the numpad of the top dialog hears the keys', () => {
    const below = vi.fn();
    const inside = vi.fn();
    render(
      ru(
        <div>
          <Pad onValue={below} />
          <Modal title="t" onClose={() => {}}>
            <Pad onValue={inside} />
          </Modal>
        </div>,
      ),
    );
    fireEvent.keyDown(window, { key: '4', code: 'Digit4' });
    expect([below.mock.calls.length, inside.mock.calls]).toEqual([0, [['4']]]);
  });

  it('leaves keys aimed at a text field alone', () => {
    const onValue = vi.fn();
    render(
      ru(
        <div>
          <input data-testid="f" />
          <Pad onValue={onValue} />
        </div>,
      ),
    );
    fireEvent.keyDown(screen.getByTestId('f'), { key: '1', code: 'Digit1' });
    expect(onValue).not.toHaveBeenCalled();
  });
});

function Dialog(props: Partial<NumberDialogProps>) {
  return ru(<NumberDialog title="Количество" initial={1} onSubmit={() => {}} onClose={() => {}} {...props} />);
}
const display = () => screen.getByTestId('number-display');

describe('NumberDialog', () => {
  it.each([
    { name: 'a step while fresh starts from 0', typed: [] as string[], want: '6' },
    { name: 'a step after typing adds to the number', typed: ['2'], want: '8' },
  ])('$name', ({ typed, want }) => {
    render(<Dialog right={{ label: '+6', add: 6 }} />);
    for (const k of typed) tap(key(k));
    fireEvent.click(screen.getByText('+6'));
    expect(display().textContent).toBe(want);
  });

  it('steps round to thousandths', () => {
    render(<Dialog initial={0.1} left={{ label: '-', add: -0.2 }} right={{ label: '+', add: 0.2 }} />);
    tap(key('0'));
    tap(key(','));
    tap(key('1'));
    fireEvent.click(screen.getByText('+'));
    expect(display().textContent).toBe('0,3');
  });

  it('the first key replaces the initial value', () => {
    render(<Dialog initial={5} />);
    expect(display().className).toBe('number-display fresh');
    tap(key('3'));
    expect([display().textContent, display().className]).toEqual(['3', 'number-display']);
  });

  it('follows a live value until the cashier types', () => {
    const { rerender } = render(<Dialog initial={0} follow={0.5} />);
    expect([display().textContent, display().className]).toEqual(['0,5', 'number-display followed']);
    rerender(<Dialog initial={0} follow={0.52} />);
    expect(display().textContent).toBe('0,52');
    tap(key('1'));
    rerender(<Dialog initial={0} follow={0.6} />);
    expect(display().textContent).toBe('1');
  });

  it('presets set the value, show it formatted and mark the chosen one', () => {
    render(
      <Dialog
        initial={100}
        presets={[
          { label: 'Розница', value: 150, color: 'rgb(1, 2, 3)' },
          { label: 'Опт', value: 120 },
        ]}
        format={(n) => `${n} ₸`}
      />,
    );
    fireEvent.click(screen.getByText('Опт'));
    expect(display().textContent).toBe('120');
    expect(screen.getByText('120 ₸').parentElement!.classList.contains('on')).toBe(true);
    expect((screen.getByText('Розница') as HTMLElement).style.color).toBe('rgb(1, 2, 3)');
  });

  it.each([
    { name: 'empty text asks for a number', clear: true, validate: undefined, error: 'Введите число', submitted: [] as number[] },
    { name: 'validation error is shown', clear: false, validate: (n: number) => (n > 3 ? 'Слишком много' : null), error: 'Слишком много', submitted: [] },
    { name: 'a valid number is submitted', clear: false, validate: () => null, error: null, submitted: [5] },
  ])('OK: $name', ({ clear, validate, error, submitted }) => {
    const onSubmit = vi.fn();
    render(<Dialog initial={5} validate={validate} onSubmit={onSubmit} />);
    if (clear) tap(key('Сброс'));
    tap(key('OK'));
    expect(onSubmit.mock.calls.map((c) => c[0])).toEqual(submitted);
    expect(document.querySelector('.error-text')?.textContent ?? null).toBe(error);
  });

  it('is 640 px wide with steps, 400 without', () => {
    const { rerender } = render(<Dialog left={{ label: '-1', add: -1 }} />);
    expect(screen.getByRole('dialog').style.maxWidth).toBe('640px');
    rerender(<Dialog />);
    expect(screen.getByRole('dialog').style.maxWidth).toBe('400px');
  });
});

describe('NumberStepDialog', () => {
  const value = () => screen.getByTestId('number-step-value').textContent;
  const renderStep = (props: Partial<Parameters<typeof NumberStepDialog>[0]> = {}) => {
    const onOk = vi.fn();
    const onBack = vi.fn();
    render(ru(<NumberStepDialog title="Кол-во" unit="кг" validate={() => null} onOk={onOk} onBack={onBack} {...props} />));
    return { onOk, onBack };
  };

  it.each([
    { name: 'a digit replaces the initial value', initial: 5, keys: ['3'], want: '3 кг' },
    { name: 'a comma first gives 0.', initial: 5, keys: [','], want: '0, кг' },
    { name: 'later keys add', initial: 5, keys: ['3', ',', '2', '5'], want: '3,25 кг' },
    { name: 'backspace edits the initial value', initial: 25, keys: ['Стереть последний символ'], want: '2 кг' },
    { name: 'blank and required shows a dash', initial: undefined, keys: [], want: '—' },
  ])('$name', ({ initial, keys, want }) => {
    renderStep({ initial, required: true });
    for (const k of keys) tap(key(k));
    expect(value()).toBe(want);
  });

  it('decimals follow the unit unless told', () => {
    renderStep({ unit: 'шт' });
    expect(screen.getByText('00')).toBeTruthy();
    cleanup();
    renderStep({ unit: 'шт', decimal: true });
    expect(screen.getByText(',')).toBeTruthy();
  });

  it.each([
    { name: 'blank and required', required: true, initial: undefined, validate: () => null, ok: [] as number[], error: 'Введите число' },
    { name: 'blank, not required, is 0', required: false, initial: undefined, validate: () => null, ok: [0], error: null },
    { name: 'validated', required: true, initial: 7, validate: (n: number) => (n > 5 ? 'Больше остатка' : null), ok: [], error: 'Больше остатка' },
    { name: 'rounded to thousandths', required: true, initial: 1.0005, validate: () => null, ok: [1.001], error: null },
  ])('OK: $name', ({ required, initial, validate, ok, error }) => {
    const { onOk } = renderStep({ required, initial, validate });
    tap(key('OK'));
    expect(onOk.mock.calls.map((c) => c[0])).toEqual(ok);
    expect(document.querySelector('.error-text')?.textContent ?? null).toBe(error);
  });

  it('back calls onBack; the hint may depend on the number', () => {
    const { onBack } = renderStep({ initial: 2, hint: (n) => `остаток ${n}` });
    expect(screen.getByText('остаток 2')).toBeTruthy();
    act(() => void fireEvent.click(screen.getByText('Назад')));
    expect(onBack).toHaveBeenCalledTimes(1);
  });
});
