// A scene of the interface kit mounted into the real window by the kit's end-to-end test:
// a number dialog (a modal with the numpad) and a toast, in Kazakh.
import { render } from 'preact';
import { useEffect } from 'preact/hooks';
import '../../assets/styles/index.css';
import { LanguageProvider, useTranslator } from '../../foundation/i18n';
import { NumberDialog } from '../../foundation/input/NumberDialog';
import { ToastProvider, useToast } from '../../foundation/ui/Toasts';
import { realToastClock, ToastQueue } from '../../foundation/ui/toastQueue';

function Scene() {
  const t = useTranslator();
  const toast = useToast();
  useEffect(() => toast(`${t('enterNumber')}: әіңғүұқөһ ӘІҢҒҮҰҚӨҺ — 1 250 ₸`, 'error'), [t, toast]);
  return (
    <NumberDialog
      title="Құрт «Ақ» — саны, кг"
      initial={1.25}
      suffix="кг"
      left={{ label: '−1', sub: 'қорап', add: -1 }}
      right={{ label: '+1', sub: 'қорап', add: 1 }}
      presets={[
        { label: 'Бөлшек', value: 1.5, color: '#117535' },
        { label: 'Көтерме', value: 12 },
      ]}
      format={(n) => `${String(n).replace('.', ',')} ₸`}
      onSubmit={() => {}}
      onClose={() => {}}
    />
  );
}

const host = document.createElement('div');
host.id = 'kit-scene';
document.body.append(host);
// The toast stays up for the whole test: on a loaded machine its four seconds can pass before the
// fonts are read and the screenshot is taken.
const lastingToasts = new ToastQueue({ ...realToastClock, setTimeout: () => 0, clearTimeout: () => {} });
render(
  <LanguageProvider lang="kk" setLang={() => {}}>
    <ToastProvider queue={lastingToasts}>
      <Scene />
    </ToastProvider>
  </LanguageProvider>,
  host,
);
