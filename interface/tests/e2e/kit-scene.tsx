// A scene of the interface kit mounted into the real window by the kit's end-to-end test:
// a number dialog (a modal with the numpad) and a toast, in Kazakh.
import { render } from 'preact';
import { useEffect } from 'preact/hooks';
import '../../assets/styles/index.css';
import { LanguageProvider, useTranslator } from '../../foundation/i18n';
import { NumberDialog } from '../../foundation/input/NumberDialog';
import { ToastProvider, useToast } from '../../foundation/ui/Toasts';

function Scene() {
  const t = useTranslator();
  const toast = useToast();
  useEffect(() => toast(`${t('enterNumber')}: әіңғүұқөһ ӘІҢҒҮҰҚӨҺ — 1 250 ₸`, 'error'), []);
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
render(
  <LanguageProvider lang="kk" setLang={() => {}}>
    <ToastProvider>
      <Scene />
    </ToastProvider>
  </LanguageProvider>,
  host,
);
