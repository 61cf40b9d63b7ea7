import { describe, expect, it } from 'vitest';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { QUICK_SECTION_KEY, currentSection, quickTileLayout, rememberSection, shownSections, type SectionStorage } from './quickLayout';

describe('quickTileLayout', () => {
  it.each([
    ['24 items in 1000 × 600: five columns would be too low', 24, 1000, 600, 6, 142],
    ['12 items in 1000 × 600: four wide columns score best', 12, 1000, 600, 4, 193],
    ['one item: as tall as it is wide at most', 1, 400, 600, 1, 400],
    ['a 140 px dock: one column of the minimum height', 24, 140, 600, 1, 116],
    ['nothing fits: minimum-width columns, the grid scrolls', 100, 1000, 600, 6, 116],
    ['nothing fits in a very wide panel: at most 8 columns', 100, 2000, 300, 8, 116],
  ])('%s', (_name, n, width, height, cols, tileHeight) => {
    expect(quickTileLayout(n, width, height)).toEqual({ cols, tileHeight });
  });
});

const item = (id: string): CatalogItem => ({ _id: id, name: id, unit: 'шт', barcodes: [], sellPrice: [] });
const catalog = new Map(['bread', 'milk', 'tea'].map((id) => [id, item(id)]));

describe('the sections shown', () => {
  it('keep their order and only loaded items; a section left without any disappears', () => {
    const shown = shownSections(
      [
        { _id: 's1', name: 'Нан', itemIds: ['milk', 'deleted', 'bread'] },
        { _id: 's2', name: 'Жоқ', itemIds: ['deleted'] },
        { _id: 's3', name: 'Шай', itemIds: ['tea'] },
      ],
      (id) => catalog.get(id),
    );
    expect(shown.map((s) => [s._id, s.items.map((i) => i._id)])).toEqual([
      ['s1', ['milk', 'bread']],
      ['s3', ['tea']],
    ]);
  });

  const shown = [
    { _id: 's1', name: 'A', items: [item('bread')] },
    { _id: 's3', name: 'B', items: [item('tea')] },
  ];
  const storage = (value: string | null, fail = false): SectionStorage & { saved: Record<string, string> } => {
    const saved: Record<string, string> = {};
    return {
      saved,
      getItem: () => {
        if (fail) throw new Error('denied');
        return value;
      },
      setItem: (k, v) => {
        if (fail) throw new Error('denied');
        saved[k] = v;
      },
    };
  };

  it.each([
    ['nothing remembered', null, false, 's1'],
    ['a remembered section', 's3', false, 's3'],
    ['a section no longer shown', 's2', false, 's1'],
    ['a storage that refuses', 's3', true, 's1'],
  ])('the docked section with %s', (_name, value, fail, expected) => {
    expect(currentSection(shown, storage(value, fail))?._id).toBe(expected);
  });

  it('remembers the choice under its key, and a refusing storage only forgets it', () => {
    const s = storage(null);
    rememberSection('s3', s);
    expect(s.saved).toEqual({ [QUICK_SECTION_KEY]: 's3' });
    expect(() => rememberSection('s3', storage(null, true))).not.toThrow();
    expect(currentSection([], s)).toBeNull();
  });
});
