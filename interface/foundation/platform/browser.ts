// The engine's optional features, each behind one typed probe: the type library either does not
// know them (the keyboard layout map, the prefixed audio class, a worker's own scope) or types them
// more widely than their callers need. The rest of the page asks here and gets an answer in its
// own terms, or nothing where the engine has no such feature.

/** The keyboard's layout map: what character each physical key types under the current layout. */
export interface KeyboardLayoutMap {
  get(code: string): string | undefined;
}

export interface KeyboardLayouts {
  getLayoutMap(): Promise<KeyboardLayoutMap>;
}

/** `navigator.keyboard`, where the engine has it. */
export function keyboardLayouts(): KeyboardLayouts | undefined {
  const nav = globalThis.navigator as { keyboard?: KeyboardLayouts } | undefined;
  return nav?.keyboard;
}

/** The audio context class, prefixed or not, or undefined in an engine without Web Audio. */
export function audioContextClass<C>(): (new () => C) | undefined {
  const scope = globalThis as unknown as { AudioContext?: new () => C; webkitAudioContext?: new () => C };
  return scope.AudioContext ?? scope.webkitAudioContext;
}

/** The two ends of a worker's messages, as seen from the page. */
export interface PageSideWorker<In, Out> {
  onmessage: ((event: { data: Out }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  postMessage(message: In, transfer: Transferable[]): void;
  terminate(): void;
}

/** A started worker, seen through the messages it takes and answers. */
export function pageSideWorker<In, Out>(worker: Worker): PageSideWorker<In, Out> {
  return worker as unknown as PageSideWorker<In, Out>;
}

/** The worker's own side: the messages the page sends it and its answers. */
export interface WorkerSelf<In> {
  onmessage: ((event: { data: In }) => void) | null;
  postMessage(message: unknown, transfer: Transferable[]): void;
}

/** Inside a worker script: the worker's global scope. */
export function workerSelf<In>(): WorkerSelf<In> {
  return self as unknown as WorkerSelf<In>;
}
