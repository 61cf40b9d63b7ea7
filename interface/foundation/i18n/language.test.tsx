// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider, LanguageSwitch, useLanguage, useTranslator } from './language';
import type { Lang } from './translate';

afterEach(cleanup);

function Probe() {
  const t = useTranslator();
  const { lang } = useLanguage();
  return <p data-testid="probe">{`${lang}:${t('retry')}`}</p>;
}

function App({ initial, onSet }: { initial: Lang; onSet?: (lang: Lang) => void }) {
  const [lang, setLang] = useState<Lang>(initial);
  return (
    <LanguageProvider
      lang={lang}
      setLang={(next) => {
        onSet?.(next);
        setLang(next);
      }}
    >
      <input data-testid="field" />
      <LanguageSwitch />
      <Probe />
    </LanguageProvider>
  );
}

const button = (label: string) => screen.getByText(label).closest('button')!;

describe('language context', () => {
  it('speaks Kazakh without a provider, and its switch does nothing', () => {
    render(
      <>
        <LanguageSwitch />
        <Probe />
      </>,
    );
    fireEvent.click(button('РУС'));
    expect(screen.getByTestId('probe').textContent).toBe('kk:Қайталау');
  });

  it('switches every text under the provider and reports the choice', () => {
    const onSet = vi.fn();
    render(<App initial="kk" onSet={onSet} />);
    expect(screen.getByTestId('probe').textContent).toBe('kk:Қайталау');
    expect(button('ҚАЗ').getAttribute('aria-pressed')).toBe('true');

    fireEvent.click(button('РУС'));
    expect(onSet).toHaveBeenCalledWith('ru');
    expect(screen.getByTestId('probe').textContent).toBe('ru:Повторить');
    expect(button('РУС').getAttribute('aria-pressed')).toBe('true');
    expect(button('ҚАЗ').getAttribute('aria-pressed')).toBe('false');
  });

  it('keeps the focus in the field being typed into', () => {
    render(<App initial="kk" />);
    const field = screen.getByTestId('field') as HTMLInputElement;
    field.focus();
    const press = fireEvent.mouseDown(button('РУС'));
    fireEvent.click(button('РУС'));
    expect(press).toBe(false); // the press was cancelled, so the browser does not move the focus
    expect(document.activeElement).toBe(field);
  });
});
