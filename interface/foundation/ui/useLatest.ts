// The latest value of a prop or callback, for effects that run on their own schedule (once at
// mount, on one key) but must call what the component was last rendered with.
import { useRef } from 'preact/hooks';
import type { RefObject } from 'preact';

export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
