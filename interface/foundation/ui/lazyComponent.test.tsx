// @vitest-environment happy-dom
import { act, cleanup, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { lazyComponent } from './lazyComponent';

afterEach(cleanup);

const Hello = ({ name }: { name: string }) => <p>Сәлем, {name}</p>;

describe('a component whose code loads later', () => {
  it('shows nothing until its code is in, then itself with its props; the code is loaded once', async () => {
    let arrive: (c: typeof Hello) => void = () => undefined;
    const load = vi.fn(() => new Promise<typeof Hello>((resolve) => (arrive = resolve)));
    const Lazy = lazyComponent(load);
    const { container } = render(<Lazy name="Айгүл" />);
    expect(container.textContent).toBe('');
    await act(async () => arrive(Hello));
    expect(await screen.findByText('Сәлем, Айгүл')).toBeTruthy();
    await Lazy.preload();
    render(<Lazy name="Бекзат" />);
    expect(screen.getByText('Сәлем, Бекзат')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('preloaded, it shows at once; a failed load is asked for again', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const load = vi.fn<() => Promise<typeof Hello>>().mockRejectedValueOnce(new Error('chunk')).mockResolvedValue(Hello);
    const Lazy = lazyComponent(load);
    await expect(Lazy.preload()).rejects.toThrow('chunk');
    await Lazy.preload();
    render(<Lazy name="Айгүл" />);
    expect(screen.getByText('Сәлем, Айгүл')).toBeTruthy();
    expect(load).toHaveBeenCalledTimes(2);
    error.mockRestore();
  });
});
