// A page that mounts one piece of the interface kit for the browser tests; the scenario comes
// from the query (?s=...), and window.__kit lets the test drive and read it.
import { render } from 'preact';
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import '../../assets/styles/index.css';
import { LanguageProvider } from '../../foundation/i18n';
import { BeepPlayer, Beeps } from '../../foundation/audio/beeps';
import type { AudioContextLike } from '../../foundation/audio/beeps';
import { OnScreenKeyboardProvider } from '../../foundation/input/OnScreenKeyboard';
import { Numpad } from '../../foundation/input/Numpad';
import { Modal } from '../../foundation/ui/Modal';
import { ToastProvider, useToast } from '../../foundation/ui/Toasts';
import { usePageAttributes } from '../../foundation/ui/theme';
import type { ThemeSetting } from '../../foundation/ui/theme';

declare global {
  interface Window {
    __kit: Record<string, unknown>;
  }
}
window.__kit = {};
const scenario = new URLSearchParams(location.search).get('s') ?? 'focus';

function Shell({ children, theme = 'light' }: { children: ComponentChildren; theme?: ThemeSetting }) {
  usePageAttributes({ theme, fastMode: true, touch: false, fontScale: 100 });
  return (
    <LanguageProvider lang="kk" setLang={() => {}}>
      <ToastProvider>{children}</ToastProvider>
    </LanguageProvider>
  );
}

/** Dialogs over a page: an opener, one dialog with mixed elements, a second stacked one, an empty one. */
function FocusScenario() {
  const [open, setOpen] = useState<string[]>([]);
  window.__kit.open = (name: string) => setOpen((o) => [...o, name]);
  window.__kit.closed ??= [] as string[];
  const close = (name: string) => {
    (window.__kit.closed as string[]).push(name);
    setOpen((o) => o.filter((n) => n !== name));
  };
  return (
    <div>
      <button id="opener" onClick={() => setOpen(['main'])}>
        open
      </button>
      <input id="page-field" />
      {open.includes('main') && (
        <Modal title="Басты" onClose={() => close('main')} footer={<button id="ok">OK</button>}>
          <button id="first">first</button>
          <button id="disabled" disabled>
            disabled
          </button>
          <button id="hidden" style={{ display: 'none' }}>
            hidden
          </button>
          <input id="typed" />
          <input type="hidden" />
          <a id="link" href="#x">
            link
          </a>
          <div id="neg" tabIndex={-1}>
            not in the trap
          </div>
          {open.includes('second') && (
            <Modal title="Екінші" onClose={() => close('second')}>
              <button id="s1">s1</button>
              <button id="s2">s2</button>
            </Modal>
          )}
        </Modal>
      )}
      {open.includes('empty') && (
        <Modal title="Бос" onClose={() => close('empty')} className="empty">
          <button disabled>none</button>
        </Modal>
      )}
    </div>
  );
}

/** A long page whose last field sits under where the keyboard opens. */
function KeyboardScenario() {
  return (
    <OnScreenKeyboardProvider enabled>
      <div style={{ height: '1400px', padding: '20px' }}>
        <input id="top-field" class="input" />
      </div>
      <input id="low-field" class="input" />
      <input id="price" class="input" type="number" />
      <div style={{ height: '40px' }} />
    </OnScreenKeyboardProvider>
  );
}

let notFoundBeeps = 0;
const playNotFound = Beeps.notFound;
Beeps.notFound = () => {
  notFoundBeeps++;
  playNotFound();
};

function NumpadScenario() {
  const [value, setValue] = useState('');
  window.__kit.notFound = () => notFoundBeeps;
  const toast = useToast();
  window.__kit.value = () => value;
  window.__kit.toast = (text: string, kind: 'info' | 'ok' | 'error') => toast(text, kind);
  return (
    <Modal title="Саны" onClose={() => {}} width={400}>
      <div id="value">{value}</div>
      <Numpad value={value} onChange={setValue} onOk={() => {}} />
    </Modal>
  );
}

function ThemeScenario() {
  return <div id="themed" style={{ background: 'var(--bg)', color: 'var(--text)', height: '100px' }} />;
}

/** Beeps on a recording player: contexts made and oscillators started. */
function AudioScenario() {
  const made: AudioContextLike[] = [];
  let oscillators = 0;
  const player = new BeepPlayer(() => {
    const ctx = new AudioContext();
    const create = ctx.createOscillator.bind(ctx);
    ctx.createOscillator = () => {
      oscillators++;
      return create();
    };
    made.push(ctx);
    return ctx;
  });
  window.addEventListener('pointerdown', () => player.unlock(), true);
  Object.assign(window.__kit, {
    states: () => made.map((c) => c.state),
    oscillators: () => oscillators,
    play: (name: 'ok' | 'notFound') => player.play(name),
    interrupt: async () => {
      const ctx = made[made.length - 1];
      await ctx?.close();
    },
  });
  return <button id="press">press</button>;
}

const pages: Record<string, () => ComponentChildren> = {
  focus: () => (
    <Shell>
      <FocusScenario />
    </Shell>
  ),
  keyboard: () => (
    <Shell>
      <KeyboardScenario />
    </Shell>
  ),
  numpad: () => (
    <Shell>
      <NumpadScenario />
    </Shell>
  ),
  theme: () => (
    <Shell theme="system">
      <ThemeScenario />
    </Shell>
  ),
  audio: () => (
    <Shell>
      <AudioScenario />
    </Shell>
  ),
};

render(<>{pages[scenario]()}</>, document.getElementById('root')!);
window.__kit.ready = true;
