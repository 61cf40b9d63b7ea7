// Every server request leaves through here: inside the desktop shell through its HTTP bridge,
// elsewhere the page's own fetch.
export type FetchLike = (url: string, init: RequestInit) => Promise<Response>;

export const platformFetch: FetchLike = (url, init) => globalThis.fetch(url, init);
