import { describe, expect, it } from 'vitest';
import {
  EnterGuard,
  MANUAL_TERMINAL,
  buildPayments,
  entryDisplay,
  entryOf,
  entryReducer,
  fieldAmount,
  initialEntry,
  payProblem,
  paySplit,
  payView,
  paymentResult,
  searchClients,
  terminalAfterChecks,
  wholeCardCharge,
} from './paymentRules';
import type { EntryAction, EntryState, MixedSide, PayEntry, PayFields, PayMode, PayMethod } from './paymentRules';

function entry(total: number, mode: PayMode, over: Partial<PayFields> = {}, method: PayMethod = 'cash', typedSide: MixedSide = 'card'): PayEntry {
  return { total, mode, method, typedSide, fields: { tendered: '', card: '', cash: '', prepaid: '', ...over } };
}

describe('payment split', () => {
  const cases: Array<[string, PayEntry, Partial<ReturnType<typeof paySplit>>]> = [
    ['exact cash: empty tendered', entry(12345, 'normal'), { cashDue: 12345, tendered: 12345, change: 0, shortage: 0 }],
    ['cash with change', entry(12345, 'normal', { tendered: '20000' }), { tendered: 20000, change: 7655, shortage: 0 }],
    ['cash short', entry(12345, 'normal', { tendered: '10000' }), { change: 0, shortage: 2345 }],
    ['cash in tiyn', entry(999.99, 'normal', { tendered: '1000' }), { change: 0.01 }],
    ['"0." tendered is no cash at all', entry(100, 'normal', { tendered: '0.' }), { tendered: 0, shortage: 100 }],
    ['card: the fraction is written off', entry(1250.75, 'normal', {}, 'card'), { cashDue: 0, card: 1250.75, cardCharged: 1250, roundOff: 0.75, change: 0 }],
    ['card: whole total, nothing written off', entry(3000, 'normal', { tendered: '5000' }, 'card'), { cardCharged: 3000, roundOff: 0, tendered: 0, change: 0 }],
    ['mixed, card typed', entry(1250.75, 'mixed', { card: '1000.5' }), { card: 1000.5, cardCharged: 1000, roundOff: 0.5, cashDue: 250.25 }],
    ['mixed, cash typed', entry(1250.75, 'mixed', { cash: '250.25' }, 'cash', 'cash'), { cashDue: 250.25, card: 1000.5, cardCharged: 1000 }],
    ['mixed, typed above the total is cut to it', entry(500, 'mixed', { card: '800' }), { card: 500, cashDue: 0 }],
    ['mixed, typed side empty', entry(500, 'mixed'), { card: 0, cashDue: 500, roundOff: 0 }],
    ['debt with a cash part', entry(5000, 'debt', { prepaid: '1200' }), { cashDue: 1200, debt: 3800, tendered: 1200, change: 0 }],
    ['debt, cash part above the total', entry(5000, 'debt', { prepaid: '7000' }), { cashDue: 5000, debt: 0 }],
    ['debt, no cash part', entry(5000.4, 'debt'), { cashDue: 0, debt: 5000.4 }],
    ['zero total', entry(0, 'normal'), { cashDue: 0, tendered: 0, change: 0 }],
  ];
  it.each(cases)('%s', (_name, e, expected) => {
    expect(paySplit(e)).toMatchObject(expected);
  });

  it.each([
    [1250.75, 1250, 0.75],
    [0.4, 0, 0.4],
    [100, 100, 0],
    [1000.1, 1000, 0.1],
    [0, 0, 0],
  ])('card %d charges %d and writes off %d', (card, charged, off) => {
    expect(wholeCardCharge(card)).toEqual({ charged, roundOff: off });
  });

  it.each([
    ['', 0],
    ['12.', 12],
    ['0.5', 0.5],
    ['abc', 0],
  ])('field "%s" reads as %d', (text, n) => expect(fieldAmount(text)).toBe(n));

  it.each([
    ['', ''],
    ['5', '5'],
    ['20000', '20 000'],
    ['1234567.5', '1 234 567,5'],
    ['1000.', '1 000,'],
    ['0.05', '0,05'],
  ])('field "%s" shows as "%s"', (text, shown) => expect(entryDisplay(text).replace(/\u00a0/g, ' ')).toBe(shown));
});

describe('confirm rules and payments', () => {
  const cases: Array<[string, PayEntry, boolean, ReturnType<typeof payProblem>]> = [
    ['exact cash passes', entry(12345, 'normal'), false, null],
    ['shortage marks tendered without a message', entry(12345, 'normal', { tendered: '10000' }), false, { field: 'tendered' }],
    ['change above 200 000', entry(30000, 'normal', { tendered: '250000' }), false, { field: 'tendered', message: 'changeTooBig' }],
    ['change of exactly 200 000 passes', entry(30000, 'normal', { tendered: '230000' }), false, null],
    ['mixed: card covers everything', entry(1250.75, 'mixed', { card: '1250.75' }), false, { field: 'card', message: 'mixedNeedBoth' }],
    ['mixed: nothing typed', entry(1000, 'mixed', {}, 'cash', 'cash'), false, { field: 'cash', message: 'mixedNeedBoth' }],
    ['mixed: a card part under one tenge is written off, not refused', entry(1000, 'mixed', { card: '0.5' }), false, null],
    ['mixed: both parts', entry(1250.75, 'mixed', { card: '1000.5' }), false, null],
    ['debt without a client', entry(5000, 'debt', { prepaid: '7000' }), false, { field: 'client', message: 'needClient' }],
    ['debt with a client', entry(5000, 'debt'), true, null],
  ];
  it.each(cases)('%s', (_name, e, hasClient, problem) => {
    expect(payProblem(e, paySplit(e), hasClient)).toEqual(problem);
  });

  it.each([
    ['exact cash', entry(12345, 'normal'), [{ method: 'cash', amount: 12345, tendered: 12345 }]],
    ['cash with change', entry(12345, 'normal', { tendered: '20000' }), [{ method: 'cash', amount: 12345, tendered: 20000 }]],
    ['card', entry(1250.75, 'normal', {}, 'card'), [{ method: 'card', amount: 1250 }]],
    [
      'mixed: cash first, then card',
      entry(1250.75, 'mixed', { card: '1000.5' }),
      [
        { method: 'cash', amount: 250.25, tendered: 250.25 },
        { method: 'card', amount: 1000 },
      ],
    ],
    [
      'debt with a cash part',
      entry(5000, 'debt', { prepaid: '1200' }),
      [
        { method: 'cash', amount: 1200, tendered: 1200 },
        { method: 'debt', amount: 3800 },
      ],
    ],
    ['all on debt', entry(5000, 'debt'), [{ method: 'debt', amount: 5000 }]],
    ['zero total', entry(0, 'normal'), [{ method: 'cash', amount: 0, tendered: 0 }]],
  ])('payments: %s', (_name, e, payments) => {
    expect(buildPayments(paySplit(e))).toEqual(payments);
  });

  it('the result carries round-off, customer and no-print only when they apply', () => {
    const client = { _id: 'c1', name: 'Әлия', debt: 100 };
    const card = paySplit(entry(1250.75, 'normal', {}, 'card'));
    expect(paymentResult(buildPayments(card), card, { noPrint: true })).toEqual({
      payments: [{ method: 'card', amount: 1250 }],
      change: 0,
      roundOff: 0.75,
      noPrint: true,
    });
    const cash = paySplit(entry(12345, 'normal', { tendered: '20000' }));
    expect(paymentResult(buildPayments(cash), cash, { noPrint: false })).toEqual({
      payments: [{ method: 'cash', amount: 12345, tendered: 20000 }],
      change: 7655,
    });
    const debt = paySplit(entry(500, 'debt'));
    expect(paymentResult(buildPayments(debt), debt, { customer: client }).customer).toBe(client);
  });
});

describe('entry as the cashier works it', () => {
  const run = (actions: EntryAction[], from: EntryState = initialEntry) => actions.reduce((s, a) => entryReducer(s, a), from);
  const edit = (text: string): EntryAction => ({ type: 'edit', text });
  const tap = (field: 'tendered' | 'card' | 'cash' | 'prepaid', total = 1000): EntryAction => ({ type: 'tap', field, total });

  it('tapping a field makes the next key replace it; quick cash adds and the next key appends', () => {
    // The numpad itself replaces while fresh; the reducer only tracks the flag and the text.
    let s = run([edit('5'), tap('tendered')]);
    expect(s).toMatchObject({ fresh: true, fields: { tendered: '5' } });
    s = run([
      { type: 'quick', amount: 1000 },
      { type: 'quick', amount: 1000 },
    ]);
    expect(s).toMatchObject({ fresh: false, active: 'tendered', fields: { tendered: '2000' } });
    s = run([edit('1000.5'), { type: 'quick', amount: 500 }]);
    expect(s.fields.tendered).toBe('1500.5');
  });

  it('mixed mode: quick cash goes to the typed side; tapping the computed side copies its amount and types there', () => {
    let s = run([{ type: 'mode', mode: 'mixed', canDebt: false }]);
    expect(s).toMatchObject({ active: 'card', typedSide: 'card', fresh: true });
    s = run([edit('300'), { type: 'quick', amount: 500 }], s);
    expect(s.fields.card).toBe('800');
    s = run([tap('cash', 1250.75)], s);
    expect(s).toMatchObject({ typedSide: 'cash', active: 'cash', fresh: true, fields: { card: '800', cash: '450.75' } });
    // Tapping the typed side again copies nothing.
    s = run([edit('100'), tap('cash', 1250.75)], s);
    expect(s.fields.cash).toBe('100');
  });

  it('a mode change hides messages and the QR, clears tendered, keeps the normal method; debt needs the right', () => {
    let s = run([
      { type: 'method', method: 'card' },
      { type: 'mode', mode: 'mixed', canDebt: true },
      edit('100'),
      { type: 'qr', on: true },
      { type: 'attempt' },
    ]);
    expect(s).toMatchObject({ showProblems: true, qrOn: true });
    s = run([{ type: 'mode', mode: 'debt', canDebt: false }], s);
    expect(s.mode).toBe('mixed');
    s = run([{ type: 'mode', mode: 'debt', canDebt: true }], s);
    expect(s).toMatchObject({ mode: 'debt', active: 'prepaid', showProblems: false, qrOn: false });
    s = run([{ type: 'mode', mode: 'normal', canDebt: true }], { ...s, fields: { ...s.fields, tendered: '700' } });
    expect(s).toMatchObject({ method: 'card', active: 'tendered', fields: { tendered: '', card: '100' } });
  });
});

describe('what the dialog shows', () => {
  const view = (state: Partial<EntryState>, total: number, opts: { payQr?: string; terminalCount?: number; chosen?: string }) => {
    const s = { ...initialEntry, ...state };
    return payView(s, paySplit(entryOf(s, total)), {
      payQr: opts.payQr,
      terminalCount: opts.terminalCount ?? 0,
      chosenTerminal: opts.chosen ?? MANUAL_TERMINAL,
    });
  };
  const qr = 'https://pay.example/shop';

  it.each([
    ['normal cash', {}, 1000, {}, { numpadShown: true, quickShown: true, qrShown: false, terminalPicker: false }],
    ['normal card, no QR', { method: 'card' as const }, 1000, {}, { numpadShown: false, quickShown: false, qrShown: false }],
    ['normal card with a transfer address', { method: 'card' as const }, 1000, { payQr: qr }, { qrAvailable: true, qrShown: true, numpadShown: false }],
    [
      'a saved terminal chosen: no transfer QR',
      { method: 'card' as const },
      1000,
      { payQr: qr, terminalCount: 1, chosen: 't1' },
      { qrAvailable: false, terminalPicker: true },
    ],
    ['"manual" chosen among terminals: QR again', { method: 'card' as const }, 1000, { payQr: qr, terminalCount: 1 }, { qrShown: true, terminalPicker: true }],
    [
      'mixed, QR off',
      { mode: 'mixed' as const, fields: { ...initialEntry.fields, card: '400' } },
      1000,
      { payQr: qr },
      { qrAvailable: true, qrShown: false, numpadShown: true, quickShown: true },
    ],
    [
      'mixed, QR on',
      { mode: 'mixed' as const, qrOn: true, fields: { ...initialEntry.fields, card: '400' } },
      1000,
      { payQr: qr },
      { qrShown: true, numpadShown: false, quickShown: false },
    ],
    ['mixed without a card part: no QR', { mode: 'mixed' as const, qrOn: true }, 1000, { payQr: qr }, { qrAvailable: false, numpadShown: true }],
    [
      'mixed, a card part under one tenge: the QR is offered for it',
      { mode: 'mixed' as const, fields: { ...initialEntry.fields, card: '0.5' } },
      1000,
      { payQr: qr },
      { qrAvailable: true },
    ],
    ['debt', { mode: 'debt' as const }, 1000, { payQr: qr, terminalCount: 2 }, { numpadShown: true, quickShown: false, terminalPicker: false }],
  ])('%s', (_name, state, total, opts, expected) => {
    expect(view(state, total, opts)).toMatchObject(expected);
  });
});

describe('clients and terminals', () => {
  const clients = [
    { _id: '1', name: 'ЖК Әлия', phone: '+7 (705) 555-66-77' },
    { _id: '2', name: 'Школа №5', phone: '8 701 000 11 22' },
    { _id: '3', name: 'Магазин «Береке»' },
  ];
  it.each([
    ['', ['1', '2', '3']],
    ['  алия ', ['1']],
    ['ӘЛИЯ', ['1']],
    ['5556', ['1']],
    ['705 555', ['1']],
    ['№5', ['1', '2']], // a digit in the query also searches phones
    ['берек', ['3']],
    ['7', ['1', '2']],
    ['xyz', []],
  ])('search "%s"', (query, ids) => {
    expect(searchClients(clients, query).map((c) => c._id)).toEqual(ids);
  });

  it('lists at most 50 clients', () => {
    const many = Array.from({ length: 80 }, (_, i) => ({ _id: String(i), name: `Клиент ${i}` }));
    expect(searchClients(many, '')).toHaveLength(50);
    expect(searchClients(many, 'клиент 7').map((c) => c._id)).toEqual(['7', ...Array.from({ length: 10 }, (_, i) => String(70 + i))]);
  });

  it.each([
    [
      'first silent, second answered: moves',
      'a',
      false,
      [
        ['a', 'unreachable'],
        ['b', 'reachable'],
      ],
      'b',
    ],
    [
      'second not answered yet: stays',
      'a',
      false,
      [
        ['a', 'unreachable'],
        ['b', 'unknown'],
      ],
      'a',
    ],
    [
      'picked by hand: stays',
      'a',
      true,
      [
        ['a', 'unreachable'],
        ['b', 'reachable'],
      ],
      'a',
    ],
    ['"manual" is never replaced', MANUAL_TERMINAL, false, [['a', 'reachable']], MANUAL_TERMINAL],
    [
      'chosen one answered: stays',
      'a',
      false,
      [
        ['a', 'reachable'],
        ['b', 'reachable'],
      ],
      'a',
    ],
  ] as const)('terminal choice: %s', (_name, chosen, byHand, list, expected) => {
    expect(
      terminalAfterChecks(
        chosen,
        byHand,
        list.map(([id, status]) => ({ id, status })),
      ),
    ).toBe(expected);
  });

  it('an Enter right after another key is a scanner tail; a lone Enter confirms', () => {
    const g = new EnterGuard();
    const keys: Array<[number, boolean]> = [
      [0, false],
      [10, false],
      [20, true],
      [500, true],
      [540, false],
      [600, true],
    ];
    expect(keys.map(([at, enter]) => g.key(at, enter))).toEqual([false, false, false, true, false, true]);
  });
});
