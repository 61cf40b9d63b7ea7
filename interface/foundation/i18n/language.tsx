import { createContext } from 'preact';
import type { ComponentChildren } from 'preact';
import { useContext, useEffect, useMemo } from 'preact/hooks';
import { makeTranslator } from './translate';
import type { Lang, Translate } from './translate';

export interface LanguageContextValue {
  lang: Lang;
  t: Translate;
  setLang: (lang: Lang) => void;
}

// Outside any provider the interface still speaks Kazakh; switching there has nowhere to go.
const fallbackContext: LanguageContextValue = {
  lang: 'kk',
  t: makeTranslator('kk'),
  setLang: () => {},
};

const LanguageContext = createContext<LanguageContextValue>(fallbackContext);

export interface LanguageProviderProps {
  lang: Lang;
  setLang: (lang: Lang) => void;
  children?: ComponentChildren;
}

export function LanguageProvider({ lang, setLang, children }: LanguageProviderProps) {
  const value = useMemo<LanguageContextValue>(() => ({ lang, t: makeTranslator(lang), setLang }), [lang, setLang]);
  // The page says which language it speaks: the engine's hyphenation, spelling and voices follow it.
  useEffect(() => {
    if (typeof document !== 'undefined') document.documentElement.lang = lang;
  }, [lang]);
  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>;
}

export function useLanguage(): LanguageContextValue {
  return useContext(LanguageContext);
}

export function useTranslator(): Translate {
  return useContext(LanguageContext).t;
}

const switchButtons: ReadonlyArray<{ lang: Lang; label: string }> = [
  { lang: 'kk', label: 'ҚАЗ' },
  { lang: 'ru', label: 'РУС' },
];

/** The two-button language switch of the set-up and log-in screens. */
export function LanguageSwitch() {
  const { lang, setLang } = useLanguage();
  return (
    <div class="lang-switch seg" role="group">
      {switchButtons.map((b) => (
        <button
          key={b.lang}
          type="button"
          class={b.lang === lang ? 'lang-switch__btn lang-switch__btn--active on' : 'lang-switch__btn'}
          aria-pressed={b.lang === lang}
          tabIndex={-1}
          // Keep the focus (and the on-screen caret) in the field the cashier is typing into.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => setLang(b.lang)}
        >
          {b.label}
        </button>
      ))}
    </div>
  );
}
