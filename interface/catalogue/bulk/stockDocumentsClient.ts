// The server calls of the bulk dialog's documents: write-off and stock count, each carrying the
// document's client uuid, the quick transfer through the transfers tab's own create call, and
// the transfer list it reads the points from.
import type { DeviceApi } from '../../server/api/deviceApi';
import { createTransfer, type TransferRequest } from '../stock/transferCreate';
import type { DocumentAction } from './bulkLogic';

type Body = Record<string, unknown>;

export interface StockDocumentsClient {
  /** Posts the document; resolves with the stored document's number. */
  post(action: DocumentAction, cashierId: string, body: Body, clientUuid: string): Promise<string>;
  /** The shop's points and the cashier's own point, from the transfer list. */
  transferPoints(cashierId: string): Promise<unknown>;
}

function docNoOf(doc: unknown): string {
  const no = doc && typeof doc === 'object' ? (doc as Record<string, unknown>).docNo : undefined;
  return no === undefined || no === null ? '' : String(no);
}

const field = (answer: unknown, name: string): unknown => (answer && typeof answer === 'object' ? (answer as Record<string, unknown>)[name] : undefined);

export function stockDocumentsClient(api: DeviceApi): StockDocumentsClient {
  return {
    async post(action, cashierId, body, clientUuid) {
      if (action === 'transfer') return docNoOf(await createTransfer(api, cashierId, body as TransferRequest, clientUuid));
      if (action === 'writeoff') return docNoOf(field(await api.writeoff({ cashierId, ...body, clientUuid }), 'writeoff'));
      return docNoOf(field(await api.stockSet({ cashierId, ...body, clientUuid }), 'count'));
    },
    // The points come only with the list's meta part.
    transferPoints: (cashierId) => api.transfers(cashierId).list({ meta: '1' }),
  };
}
