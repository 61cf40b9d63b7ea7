// The payment dialog mounted alone into the real window by its end-to-end test, in Kazakh, with
// two clients for the debt mode. What the dialog confirms is kept on the window for the test.
import { render } from 'preact';
import '../../assets/styles/index.css';
import { LanguageProvider } from '../../foundation/i18n';
import { PaymentDialog } from '../../payments/PaymentDialog';
import type { PaymentResult } from '../../domain/saleRecords';

const confirmed: PaymentResult[] = [];
(window as unknown as { paymentResults: PaymentResult[] }).paymentResults = confirmed;

const host = document.createElement('div');
host.id = 'payment-scene';
document.body.append(host);
render(
  <LanguageProvider lang="kk" setLang={() => {}}>
    <PaymentDialog
      total={12345}
      clients={[
        { _id: 'c1', name: 'ЖК Әлия Сәрсенбаева', phone: '+7 705 555 66 77', debt: 45000 },
        { _id: 'c2', name: '«Болашақ» мектебі', phone: '8 701 000 11 22' },
      ]}
      canDebt
      zozizName="Касса 1"
      guard={{ cashier: { id: 'k1', name: 'Айгүл' }, keys: [], verifyAdmin: async () => ({ kind: 'forbidden' as const }), self: null }}
      receiptUuid="00000000-0000-4000-8000-000000000001"
      onConfirm={(result) => {
        confirmed.push(result);
        return true;
      }}
      onClose={() => {}}
      canSkipPrint
    />
  </LanguageProvider>,
  host,
);
