import { describe, expect, it } from 'vitest';
import { ApiError } from '../../server/api/apiError';
import { hotkeyLoaderFor, loadHotkeys } from './hotkeyLoader';

const layout = { keyCount: 2, itemIds: ['a', null], saved: true };
const server = (answer: unknown) => ({
  scaleHotkeys: async () => {
    if (answer instanceof Error) throw answer;
    return answer as typeof layout | null;
  },
});

describe('loadHotkeys', () => {
  it.each([
    ['the layout', layout, layout],
    ['none', null, null],
    ['404 as none', new ApiError('Не найдено', 404), null],
  ])('answers %s', async (_name, answer, want) => {
    expect(await loadHotkeys(server(answer))).toEqual(want);
  });

  it('passes on every other failure', async () => {
    await expect(loadHotkeys(server(new ApiError('Ошибка сервера (500)', 500)))).rejects.toMatchObject({ status: 500 });
    await expect(loadHotkeys(server(new ApiError('Нет связи с сервером', 0)))).rejects.toThrow('Нет связи с сервером');
  });

  it('gives no loader in demo mode or without a server', async () => {
    expect(hotkeyLoaderFor(server(layout), true)).toBeUndefined();
    expect(hotkeyLoaderFor(null, false)).toBeUndefined();
    expect(await hotkeyLoaderFor(server(layout), false)?.()).toEqual(layout);
  });
});
