// A component whose code is a chunk of its own, loaded when first asked for: the page starts with
// less script to compile, and `preload` fetches the chunk ahead of its first use.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

export type Preloadable<P> = ComponentType<P> & {
  /** Loads the code; resolves once the component can render at once. */
  preload(): Promise<void>;
};

export function lazyComponent<P extends object>(load: () => Promise<ComponentType<P>>): Preloadable<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<void> | null = null;
  const preload = () =>
    (loading ??= load().then(
      (c) => {
        loaded = c;
      },
      (e: unknown) => {
        // The next use asks again.
        loading = null;
        throw e;
      },
    ));
  function Lazy(props: P) {
    const [, setReady] = useState(false);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      preload().then(
        () => live && setReady(true),
        (e: unknown) => console.error('[zoziz] screen code not loaded', e instanceof Error ? e.message : e),
      );
      return () => {
        live = false;
      };
    }, []);
    const Loaded = loaded;
    return Loaded ? <Loaded {...props} /> : null;
  }
  return Object.assign(Lazy, { preload });
}
