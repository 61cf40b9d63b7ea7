// The server calls of the bulk dialog's documents: write-off, stock count and the quick transfer
// (the same create call as the transfers panel), each carrying the document's client uuid, and
// the transfer list it reads the points from.
import type { DeviceApi } from '../../server/api/deviceApi';
import type { DocumentAction } from './bulkLogic';

type Body = Record<string, unknown>;

export interface StockDocumentsClient {
  /** Posts the document; resolves with the stored document's number. */
  post(action: DocumentAction, cashierId: string, body: Body, clientUuid: string): Promise<string>;
  /** The shop's points and the cashier's own point, from the transfer list. */
  transferPoints(cashierId: string): Promise<unknown>;
}

function docNoOf(answer: unknown, field: string): string {
  const doc = answer && typeof answer === 'object' ? (answer as Record<string, unknown>)[field] : undefined;
  const no = doc && typeof doc === 'object' ? (doc as Record<string, unknown>).docNo : undefined;
  return no === undefined || no === null ? '' : String(no);
}

const answerField: Record<DocumentAction, string> = { writeoff: 'writeoff', stockSet: 'count', transfer: 'transfer' };

export function stockDocumentsClient(api: DeviceApi): StockDocumentsClient {
  return {
    async post(action, cashierId, body, clientUuid) {
      const doc = { ...body, clientUuid };
      let answer: unknown;
      if (action === 'writeoff') answer = await api.writeoff({ cashierId, ...doc });
      else if (action === 'stockSet') answer = await api.stockSet({ cashierId, ...doc });
      else answer = await api.transfers(cashierId).create(doc);
      return docNoOf(answer, answerField[action]);
    },
    // The points come only with the list's meta part.
    transferPoints: (cashierId) => api.transfers(cashierId).list({ meta: '1' }),
  };
}
