// The compact letter keyboard set into a dialog of its own, for fields that are read-only on a
// narrow window: it hands each key to the dialog instead of typing into the focused field.
import { useState } from 'preact/hooks';
import { useLanguage, useTranslator } from '../i18n';
import { nextKeyboardLang, phoneRows } from './keyboardLayouts';
import type { ActionKey, KeyboardLang } from './keyboardLayouts';
import { KeyButton, langForInterface } from './OnScreenKeyboard';

export interface CompactKeyboardProps {
  onChar(text: string): void;
  onBackspace(): void;
  /** The done key, which reads `doneLabel`. */
  onDone(): void;
  doneLabel: string;
}

export function CompactKeyboard({ onChar, onBackspace, onDone, doneLabel }: CompactKeyboardProps) {
  const t = useTranslator();
  const { lang: uiLang } = useLanguage();
  const [lang, setLang] = useState<KeyboardLang>(() => langForInterface(uiLang));
  const [shift, setShift] = useState(false);

  const typed = (text: string) => {
    onChar(text);
    setShift(false);
  };
  const action = (a: ActionKey) => {
    if (a === 'backspace') onBackspace();
    else if (a === 'shift') setShift((s) => !s);
    else if (a === 'lang') setLang(nextKeyboardLang);
    else if (a === 'space') typed(' ');
  };

  return (
    <div
      class="vkb vkb-phone vkb-inline"
      data-novkb=""
      // Presses on the keys never take the focus from the field.
      onMouseDown={(e) => e.preventDefault()}
      onPointerDown={(e) => e.preventDefault()}
    >
      {phoneRows(lang).map((row, i) => (
        <div class="vkb-row" key={i}>
          {row.map((key, j) =>
            key.type === 'action' && key.action === 'hide' ? (
              <button key={j} type="button" tabIndex={-1} class="vkb-key vkb-wide vkb-enter" data-action="vkb-done" onClick={onDone}>
                {doneLabel}
              </button>
            ) : (
              <KeyButton key={j} keyDef={key} shift={shift} lang={lang} t={t} onChar={typed} onAction={action} />
            ),
          )}
        </div>
      ))}
    </div>
  );
}
