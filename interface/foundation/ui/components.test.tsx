// @vitest-environment happy-dom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useEffect } from 'preact/hooks';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../i18n';
import { DayPicker } from './DayPicker';
import { ExitButton } from './ExitButton';
import { ToastProvider, useDismissToasts, useToast } from './Toasts';
import type { ShowToast } from './Toasts';
import { ToastQueue } from './toastQueue';
import { countHeldCarts, exitApp, isExiting } from './appExit';
import { minimizeWindow } from '../platform/window';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  globalThis.__ZOZIZ__ = undefined;
});

const inRussian = (ui: preact.ComponentChildren) => (
  <LanguageProvider lang="ru" setLang={() => {}}>
    {ui}
  </LanguageProvider>
);

describe('toasts', () => {
  let show: ShowToast;
  let dismiss: () => void;
  function Raiser() {
    show = useToast();
    dismiss = useDismissToasts();
    return null;
  }

  it('shows at most two, coloured by kind, in a polite status region', async () => {
    render(
      <ToastProvider>
        <Raiser />
      </ToastProvider>,
    );
    act(() => {
      show('first');
      show('second', 'ok');
      show('third', 'error');
    });
    const region = screen.getByRole('status');
    expect(region.getAttribute('aria-live')).toBe('polite');
    expect([...region.querySelectorAll('.toast')].map((t) => [t.textContent, t.className])).toEqual([
      ['second', 'toast toast-ok'],
      ['third', 'toast toast-error'],
    ]);
  });

  it('the action button runs once, removes its toast, and never takes the focus', () => {
    const queue = new ToastQueue();
    const run = vi.fn();
    render(
      <ToastProvider queue={queue}>
        <Raiser />
      </ToastProvider>,
    );
    act(() => show('Удалено: хлеб', 'info', { label: 'Отменить', run }));
    const button = screen.getByRole('button', { name: 'Отменить' });
    expect(fireEvent.mouseDown(button)).toBe(false);
    act(() => void fireEvent.click(button));
    expect(run).toHaveBeenCalledTimes(1);
    expect(screen.queryByText('Удалено: хлеб')).toBeNull();
  });

  it('dismissing drops the undo toasts only', () => {
    render(
      <ToastProvider>
        <Raiser />
      </ToastProvider>,
    );
    act(() => {
      show('undo me', 'info', { label: 'undo', run: () => {} });
      show('kept', 'ok');
    });
    act(() => dismiss());
    expect(screen.queryByText('undo me')).toBeNull();
    expect(screen.getByText('kept')).toBeTruthy();
  });

  it('a toast raised while the page mounts is shown', () => {
    function EarlyRaiser() {
      const toast = useToast();
      useEffect(() => toast('at start', 'error'), [toast]);
      return null;
    }
    render(
      <ToastProvider>
        <EarlyRaiser />
      </ToastProvider>,
    );
    expect(screen.getByText('at start').parentElement!.className).toBe('toast toast-error');
  });

  it('outside a provider a toast goes nowhere', () => {
    render(<Raiser />);
    expect(() => show('lost')).not.toThrow();
  });
});

describe('exit', () => {
  it.each([
    { held: 0, text: 'Закрыть кассу?', warn: false },
    { held: 2, text: 'Есть отложенные клиенты: 2! Они сохранятся. Всё равно закрыть кассу?', warn: true },
  ])('$held held carts: "$text"', async ({ held, text, warn }) => {
    const onExit = vi.fn();
    render(inRussian(<ExitButton countHeld={async () => held} onExit={onExit} />));
    fireEvent.click(screen.getByRole('button', { name: 'Кабинет' }));
    const strip = await screen.findByRole('alert');
    expect(strip.textContent).toContain(text);
    expect(strip.classList.contains('warn')).toBe(warn);
    fireEvent.click(screen.getByRole('button', { name: 'Нет' }));
    expect(onExit).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Кабинет' }));
    fireEvent.click(await screen.findByRole('button', { name: 'Да' }));
    expect(onExit).toHaveBeenCalledTimes(1);
  });

  it('in the desktop shell the button says exit, and exit and minimise go through window "main"', async () => {
    const calls: [string, unknown][] = [];
    globalThis.__ZOZIZ__ = { invoke: async (name, args) => void calls.push([name, args]) };
    render(inRussian(<ExitButton countHeld={async () => 0} />));
    expect(screen.getByRole('button', { name: 'Выйти из приложения' })).toBeTruthy();
    await minimizeWindow();
    expect(isExiting()).toBe(false);
    await exitApp();
    expect(isExiting()).toBe(true);
    expect(calls).toEqual([
      ['plugin:window|minimize', { label: 'main' }],
      ['plugin:window|destroy', { label: 'main' }],
    ]);
  });

  it('counts no held carts when the store cannot be read', async () => {
    expect(await countHeldCarts()).toBe(0);
  });
});

describe('DayPicker', () => {
  const today = new Date(2024, 2, 20, 15, 0);
  const minDate = new Date(2024, 1, 19); // 30 days before
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(today);
  });

  const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement;

  it('on minDate the previous day is disabled; today offers no next day and no today button', () => {
    const { rerender } = render(inRussian(<DayPicker value={minDate} onChange={() => {}} marked={new Set()} minDate={minDate} />));
    expect(button('Предыдущий день').disabled).toBe(true);
    expect(button('Следующий день').disabled).toBe(false);
    expect(screen.getByRole('button', { name: 'Сегодня' })).toBeTruthy();
    rerender(inRussian(<DayPicker value={today} onChange={() => {}} marked={new Set()} minDate={minDate} />));
    expect(button('Следующий день').disabled).toBe(true);
    expect(screen.queryByRole('button', { name: 'Сегодня' })).toBeNull();
    expect(screen.getByText('Сегодня, 20.03.2024')).toBeTruthy();
  });

  it('the calendar opens on the value’s month, keeps future days shut and the next month closed', () => {
    const onChange = vi.fn();
    const { container } = render(
      inRussian(<DayPicker value={today} onChange={onChange} marked={new Set(['2024-03-05'])} alert={new Set(['2024-03-06'])} minDate={minDate} />),
    );
    fireEvent.click(screen.getByText('Сегодня, 20.03.2024'));
    expect(screen.getByText('Март 2024')).toBeTruthy();
    const day = (text: string) => container.querySelector<HTMLButtonElement>(`[data-day="${text}"]`)!;
    expect(day('2024-03-21').disabled).toBe(true);
    expect(day('2024-03-20').className).toBe('day-picker-day on today');
    expect(day('2024-03-05').classList.contains('marked')).toBe(true);
    expect(day('2024-03-06').classList.contains('alert')).toBe(true);
    const [prevMonth, nextMonth] = container.querySelectorAll<HTMLButtonElement>('.day-picker-head button');
    expect(nextMonth.disabled).toBe(true);
    fireEvent.click(prevMonth);
    expect(screen.getByText('Февраль 2024')).toBeTruthy();
    expect(day('2024-02-18').disabled).toBe(true);
    expect(prevMonth.disabled).toBe(true);
    fireEvent.click(day('2024-02-19'));
    expect(onChange).toHaveBeenCalledWith(new Date(2024, 1, 19));
    expect(container.querySelector('.day-picker-calendar')).toBeNull();
  });

  it('a press outside closes the calendar; Kazakh names in Kazakh', () => {
    const { container } = render(<DayPicker value={today} onChange={() => {}} marked={new Set()} minDate={minDate} />);
    fireEvent.click(screen.getByText('Бүгін, 20.03.2024'));
    expect(screen.getByText('Наурыз 2024')).toBeTruthy();
    expect(container.querySelector('.day-picker-weekday')!.textContent).toBe('Дс');
    fireEvent.pointerDown(document.body);
    expect(container.querySelector('.day-picker-calendar')).toBeNull();
  });
});
