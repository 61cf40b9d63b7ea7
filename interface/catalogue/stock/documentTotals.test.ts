import { describe, expect, it } from 'vitest';
import { docTotal } from './documentTotals';

describe('document totals', () => {
  it.each([
    ['no lines', [], 0],
    ['the quantity is taken to 0.001 first', [{ qty: 0.3334, price: 30 }], 9.99],
    ['the price is taken to 0.01 first', [{ qty: 3, price: 10.006 }], 30.03],
    [
      'the total is the sum of the shown lines',
      [
        { qty: 0.125, price: 0.1 },
        { qty: 0.125, price: 0.1 },
      ],
      0.02,
    ],
    [
      'weighed goods',
      [
        { qty: 1.2344, price: 1450 },
        { qty: 2, price: 99.99 },
      ],
      1989.28,
    ],
  ])('%s', (_name, lines, total) => expect(docTotal(lines)).toBe(total));
});
