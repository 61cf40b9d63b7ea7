// The drivers' plain rules: whole tenge, what can be refunded on which terminal, the texts shown
// for failures, and how the terminals' answers become results.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeTranslator } from '../../foundation/i18n';
import type { TerminalResult } from '../../domain/saleRecords';
import { openRig, REGISTER } from '../../tests/terminalSim/rig';
import type { Rig } from '../../tests/terminalSim/rig';
import { terminalErrorText } from './errorText';
import { kaspiPurchaseResult } from './kaspi';
import { canRefundByTerminal, purchaseTenge, refundTenge, resolveRefundTerminal } from './operations';
import { TerminalError } from './types';
import type { TerminalConfig } from './types';

describe('whole tenge', () => {
  it.each([
    { amount: 1500, purchase: 1500, refund: 1500 },
    { amount: 1500.5, purchase: 'fraction', refund: 1500 },
    { amount: 1500.999, purchase: 'fraction', refund: 1501 },
    { amount: 0.4, purchase: 'fraction', refund: 'fraction' },
    { amount: 0, purchase: 'fraction', refund: 'fraction' },
    { amount: -5, purchase: 'fraction', refund: 'fraction' },
    { amount: Number.NaN, purchase: 'fraction', refund: 'fraction' },
  ])('$amount: purchase $purchase, refund $refund', ({ amount, purchase, refund }) => {
    const run = (f: (n: number) => number) => {
      try {
        return f(amount);
      } catch (e) {
        return (e as TerminalError).message;
      }
    };
    expect(run(purchaseTenge)).toBe(purchase);
    expect(run(refundTenge)).toBe(refund);
  });
});

describe('refunds through the terminal', () => {
  const base: TerminalResult = { provider: 'halyk', terminalName: 'Halyk', terminalId: 'H-1', method: 'card', txId: '1' };
  it.each([
    { name: 'a card payment', r: base, want: true },
    { name: 'a manual result', r: { ...base, manual: true }, want: false },
    { name: 'no transaction reference', r: { ...base, txId: undefined }, want: false },
    { name: 'a Halyk QR payment', r: { ...base, method: 'qr' as const }, want: false },
    { name: 'a Kaspi QR payment', r: { ...base, provider: 'kaspi' as const, method: 'qr' as const }, want: true },
  ])('$name: $want', ({ r, want }) => expect(canRefundByTerminal(r)).toBe(want));

  const saved: TerminalConfig[] = [
    { id: 'a', provider: 'halyk', name: 'Front', host: 'h', port: 1, bankId: 'H-9' },
    { id: 'b', provider: 'halyk', name: 'Halyk', host: 'h', port: 1, bankId: 'H-1' },
    { id: 'c', provider: 'kaspi', name: 'Halyk', host: 'h', port: 1 },
    { id: 'd', provider: 'halyk', name: 'Back', host: 'h', port: 1 },
  ];
  it.each([
    { name: 'by the reported terminal id', r: base, want: 'b' },
    { name: 'by name when the id matches none', r: { ...base, terminalId: 'H-0', terminalName: 'Back' }, want: 'd' },
    { name: 'by name without an id', r: { ...base, terminalId: undefined, terminalName: 'Front' }, want: 'a' },
    { name: 'only among the same provider', r: { ...base, provider: 'kaspi' as const, terminalId: undefined }, want: 'c' },
    { name: 'nothing when nothing fits', r: { ...base, terminalId: undefined, terminalName: 'Gone' }, want: undefined },
  ])('the refund terminal is found $name', ({ r, want }) => expect(resolveRefundTerminal(r, saved)?.id).toBe(want));
});

describe('failure texts', () => {
  const ru = makeTranslator('ru');
  it.each([
    { e: new TerminalError('terminalMoved', 'offline'), key: 'termMoved' },
    { e: new TerminalError('offline', 'offline'), key: 'termOffline' },
    { e: new TerminalError('Terminal busy', 'busy'), key: 'termBusy' },
    { e: new TerminalError('Bad response', 'unknown'), key: 'termUnknown' },
    { e: new TerminalError('aborted'), key: 'termAborted' },
    { e: new TerminalError('fraction'), key: 'termFraction' },
    { e: new TerminalError('kaspiBlocked'), key: 'termKaspiBlocked' },
    { e: new TerminalError('kaspiAuth'), key: 'termKaspiAuth' },
    { e: new TerminalError('kaspiSecureOff'), key: 'termKaspiSecureOff' },
    { e: new TerminalError('kaspiSecureOn'), key: 'termKaspiSecureOn' },
  ])('$e.message of kind $e.kind shows $key', ({ e, key }) => {
    expect(terminalErrorText(e, ru)).toBe(ru(key));
    expect(terminalErrorText(e, ru)).not.toBe(key);
  });

  it.each([
    { e: new TerminalError('Declined (5)'), want: 'Declined (5)' },
    { e: new Error('plain failure'), want: 'plain failure' },
    { e: 'text thrown', want: 'text thrown' },
  ])('anything else shows its own text: $want', ({ e, want }) => expect(terminalErrorText(e, ru)).toBe(want));
});

describe('answers into results', () => {
  let rig: Rig;
  beforeEach(async () => {
    rig = await openRig();
  });
  afterEach(() => rig.close());

  it.each([
    { channel: null, method: 'card', refundable: true },
    { channel: 7, method: 'qr', refundable: false },
    { channel: '7', method: 'qr', refundable: false },
  ])('a Halyk purchase on channel $channel is a $method payment', async ({ channel, method, refundable }) => {
    const sim = await rig.halyk('127.0.0.2', 'H-1');
    sim.qrChannel = channel;
    const t = await rig.saved(sim);
    const r = await rig.driver.startTerminalPayment(t, 2500, REGISTER);
    expect(r).toEqual({
      provider: 'halyk',
      terminalName: 'Halyk',
      terminalId: 'H-1',
      method,
      txId: rig.ledger.entries[0].txId,
      cardMask: '440043******1234',
      slip: `HALYK\npurchase 2500\nRRN ${rig.ledger.entries[0].txId}`,
    });
    expect(JSON.parse(sim.requests.at(-1)!.body)).toEqual({ task: 'purchase', data: { amount: '2500' } });
    expect(JSON.parse(sim.requests[0].body)).toEqual({ task: 'echo' });
    expect(canRefundByTerminal(r)).toBe(refundable);
  });

  it.each([
    { fault: 'empty' as const, want: { message: 'Bad response', kind: 'error' } },
    { fault: 'badRequest' as const, want: { message: 'no amount', kind: 'error' } },
    { fault: 'garbage' as const, want: { message: '<html><body>Internal error</body></html>', kind: 'error' } },
    { fault: 'busy' as const, want: { message: 'Terminal busy', kind: 'busy' } },
    { fault: 'decline' as const, want: { message: 'Declined (5)', kind: 'error' } },
  ])('a Halyk echo answered with $fault fails the check with "$want.message"', async ({ fault, want }) => {
    const sim = await rig.halyk('127.0.0.2', 'H-1');
    const t = await rig.saved(sim);
    sim.fault('echo', fault);
    await expect(rig.driver.checkTerminal(t)).rejects.toMatchObject(want);
  });

  it('a Halyk refund sends the floor of the amount and the payment reference', async () => {
    const sim = await rig.halyk('127.0.0.2', 'H-1');
    const t = await rig.saved(sim);
    const paid: TerminalResult = { provider: 'halyk', terminalName: 'Halyk', terminalId: 'H-OLD', method: 'card', txId: '555' };
    const r = await rig.driver.startTerminalRefund(t, 1500.5, paid, REGISTER);
    expect(JSON.parse(sim.requests.at(-1)!.body)).toEqual({ task: 'refund', data: { amount: '1500', tagRRN: '555' } });
    expect(r).toMatchObject({ terminalId: 'H-1', method: 'card', txId: rig.ledger.entries[0].txId });
    expect(r).not.toHaveProperty('cardMask');
  });

  it('a purchase of 1500.5 asks the terminal nothing', async () => {
    const sim = await rig.halyk('127.0.0.2', 'H-1');
    const t = await rig.saved(sim);
    await expect(rig.driver.startTerminalPayment(t, 1500.5, REGISTER)).rejects.toMatchObject({ message: 'fraction' });
    expect(sim.requests).toEqual([]);
  });

  const t: TerminalConfig = { id: 'k', provider: 'kaspi', name: 'Kaspi', host: 'h', port: 1 };
  it.each([
    {
      name: 'a card payment',
      data: { transactionId: 77, chequeInfo: { method: 'card', storeName: 'Shop', amount: '100 ₸', cardMask: '*1', rrn: 'R1', date: 'd', terminalId: 9 } },
      want: { method: 'card', txId: 'R1', terminalId: '9', cardMask: '*1', slip: 'Shop\n100 ₸\n*1\nRRN: R1\nd' },
    },
    {
      name: 'a QR payment',
      data: { transactionId: 77, chequeInfo: { method: 'qr', orderNumber: 'O5', status: 'OK' } },
      want: { method: 'qr', txId: 'O5', slip: 'OK\n№ O5' },
    },
    { name: 'an answer without a cheque', data: { transactionId: 77 }, want: { method: 'card', txId: '77' } },
  ])('Kaspi: $name', ({ data, want }) => {
    expect(kaspiPurchaseResult(t, data)).toEqual({ provider: 'kaspi', terminalName: 'Kaspi', ...want });
  });
});
