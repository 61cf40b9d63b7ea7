import { describe, expect, it } from 'vitest';
import {
  bulkRefusals,
  clientUuidFor,
  documentBody,
  documentLines,
  fixRoute,
  initialRoute,
  transferPointsFrom,
  type BulkCashier,
  type BulkLine,
  type DocumentForm,
  type TransferPoints,
} from './bulkLogic';

const line = (key: string, itemId: string | undefined, qty: number): BulkLine => ({ key, itemId, name: key, qty, unit: 'шт' });

describe('document lines', () => {
  const cart = [
    line('a1', 'a', 2),
    line('free', undefined, 1),
    line('b', 'b', 1),
    line('a2', 'a', 0.5),
    line('queued', 'local-7', 3),
    line('a3', 'a', 0.1 + 0.2),
  ];
  it.each([
    [
      'all selected',
      ['a1', 'free', 'b', 'a2', 'queued', 'a3'],
      [
        { itemId: 'a', qty: 2.8 },
        { itemId: 'b', qty: 1 },
      ],
      ['a1', 'b', 'a2', 'a3'],
      2,
    ],
    [
      'the item first seen later comes later',
      ['b', 'a2'],
      [
        { itemId: 'b', qty: 1 },
        { itemId: 'a', qty: 0.5 },
      ],
      ['b', 'a2'],
      0,
    ],
    ['only lines without a server item', ['free', 'queued'], [], [], 2],
    ['nothing', [], [], [], 0],
  ])('%s', (_name, keys, lines, used, skipped) => {
    expect(documentLines(cart, new Set(keys))).toEqual({ lines, usedKeys: used, skipped });
  });
});

describe('rights', () => {
  const many: TransferPoints = {
    loaded: true,
    points: [
      { _id: 'p1', name: 'A' },
      { _id: 'p2', name: 'B' },
    ],
    ownPointId: 'p1',
  };
  const one: TransferPoints = { loaded: true, points: [{ _id: 'p1', name: 'A' }] };
  const who = (over: Partial<BulkCashier>): BulkCashier => ({ id: 'c1', permissions: {}, ...over });
  it.each([
    ['owner, many points', true, who({ isOwner: true }), many, [null, null, null]],
    ['stock only', true, who({ permissions: { manageStock: true } }), many, [null, 'bulkNeedTransfer', null]],
    ['a right that is only truthy', true, who({ permissions: { manageStock: 1 } }), many, ['bulkNeedStock', 'bulkNeedTransfer', 'bulkNeedStock']],
    ['transfers only', true, who({ permissions: { manageTransfers: true } }), many, ['bulkNeedStock', null, 'bulkNeedStock']],
    ['owner, one point', true, who({ isOwner: true }), one, [null, 'bulkOnePoint', null]],
    ['owner without own point', true, who({ isOwner: true }), { ...many, ownPointId: 'none' }, [null, 'transferNoOwnPoint', null]],
    ['points not known yet', true, who({ isOwner: true }), { loaded: false, points: [] }, [null, undefined, null]],
    ['demo mode', false, who({ isOwner: true }), many, ['bulkNeedStock', 'bulkNeedTransfer', 'bulkNeedStock']],
  ] as const)('%s', (_name, hasApi, cashier, points, [writeoff, transfer, stockSet]) => {
    expect(bulkRefusals(hasApi, cashier, points)).toEqual({ writeoff, transfer, stockSet, labels: null });
  });
});

describe('transfer route', () => {
  const points = [
    { _id: 'p1', name: 'A' },
    { _id: 'p2', name: 'B' },
    { _id: 'p3', name: 'C' },
  ];
  it.each([
    ['own point first', { ownPointId: 'p2' }, 'p3', { from: 'p2', to: 'p1' }],
    ['own point "none" falls to the register', { ownPointId: 'none' }, 'p3', { from: 'p3', to: 'p1' }],
    ["the register's point", {}, 'p3', { from: 'p3', to: 'p1' }],
    ['else the first point', {}, undefined, { from: 'p1', to: 'p2' }],
  ])('%s', (_name, own, register, route) => {
    expect(initialRoute({ loaded: true, points, ...own }, register)).toEqual(route);
  });

  it('moves "to" away from "from"', () => {
    expect(fixRoute(points, 'p2', 'p2')).toEqual({ from: 'p2', to: 'p1' });
    expect(fixRoute(points, 'p2', 'p3')).toEqual({ from: 'p2', to: 'p3' });
    expect(fixRoute(points.slice(0, 1), 'p1', '')).toEqual({ from: 'p1', to: '' });
  });

  it.each([
    [
      'points and own point',
      { points: [{ _id: 'p1', name: 'A' }, { _id: 'p2' }, { name: 'x' }, null], ownPointId: 'p1' },
      {
        loaded: true,
        points: [
          { _id: 'p1', name: 'A' },
          { _id: 'p2', name: 'p2' },
        ],
        ownPointId: 'p1',
      },
    ],
    ['no meta part', { transfers: [] }, { loaded: true, points: [] }],
    ['not an object', 'oops', { loaded: true, points: [] }],
  ])('reads %s from the list', (_name, answer, want) => expect(transferPointsFrom(answer)).toEqual(want));
});

describe('document bodies', () => {
  const form: DocumentForm = { cashierId: 'c1', pointId: 'p1', reason: 'expired', comment: '  сынған  ', route: { from: 'p1', to: 'p2' } };
  const lines = [{ itemId: 'a', qty: 2.5 }];
  it.each([
    ['write-off', 'writeoff', form, { cashierId: 'c1', pointId: 'p1', reason: 'expired', comment: 'сынған', lines: [{ itemId: 'a', quantity: 2.5 }] }],
    [
      'write-off without point or comment',
      'writeoff',
      { ...form, pointId: undefined, comment: ' ' },
      { cashierId: 'c1', reason: 'expired', lines: [{ itemId: 'a', quantity: 2.5 }] },
    ],
    ['stock count', 'stockSet', form, { cashierId: 'c1', pointId: 'p1', comment: 'сынған', lines: [{ itemId: 'a', counted: 2.5 }] }],
    ['transfer', 'transfer', form, { fromPointId: 'p1', toPointId: 'p2', comment: 'сынған', lines: [{ itemId: 'a', quantity: 2.5 }], post: true }],
  ] as const)('%s', (_name, action, f, body) => expect(documentBody(action, f, lines)).toEqual(body));

  it('keeps the client uuid while the document stays the same, and makes a new one once it changes', () => {
    let n = 0;
    const next = () => `u${++n}`;
    const first = clientUuidFor(undefined, { a: 1 }, next);
    expect(clientUuidFor(first, { a: 1 }, next).clientUuid).toBe('u1');
    const edited = clientUuidFor(first, { a: 2 }, next);
    expect(edited.clientUuid).toBe('u2');
  });
});
