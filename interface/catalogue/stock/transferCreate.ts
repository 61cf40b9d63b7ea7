// The one create call of a transfer between points of sale, made by the transfers tab and by the
// bulk dialog's quick transfer alike: the request body and the document's client id, sent as
// `uuid`, under which the server takes a repeated send as the transfer it already holds.
import { round3 } from '../../foundation/values/rounding';
import type { Transfer } from './transferRules';

export type TransferRequest = {
  fromPointId: string;
  toPointId: string;
  comment?: string;
  lines: Array<{ itemId: string; quantity: number }>;
  post: true;
};

export interface TransferCreateApi {
  transfers(cashierId: string): { create(doc: Record<string, unknown>): Promise<unknown> };
}

/** The body of a transfer without its client id; an empty comment is left out. */
export function transferRequest(
  route: { from: string; to: string },
  lines: ReadonlyArray<{ itemId: string; quantity: number }>,
  comment = '',
): TransferRequest {
  return {
    fromPointId: route.from,
    toPointId: route.to,
    ...(comment ? { comment } : {}),
    lines: lines.map((l) => ({ itemId: l.itemId, quantity: round3(l.quantity) })),
    post: true,
  };
}

/** Creates the transfer on the server; resolves with the stored transfer the answer names. */
export async function createTransfer(api: TransferCreateApi, cashierId: string, request: TransferRequest, uuid: string): Promise<Transfer | undefined> {
  const answer = await api.transfers(cashierId).create({ uuid, ...request });
  return (answer as { transfer?: Transfer } | null)?.transfer;
}
