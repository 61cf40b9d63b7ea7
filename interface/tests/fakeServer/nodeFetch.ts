// A fetch over node's http module for tests that run in a page-like environment (happy-dom's own
// fetch applies browser rules). Loopback addresses only, like every test peer.
import { request } from 'node:http';

export async function loopbackFetch(url: string, init: RequestInit = {}): Promise<Response> {
  const target = new URL(url);
  if (target.hostname !== '127.0.0.1') throw new TypeError(`test traffic stays on loopback: ${target.hostname}`);
  const headers = (init.headers ?? {}) as Record<string, string>;
  return new Promise<Response>((resolve, reject) => {
    const req = request({ host: '127.0.0.1', port: target.port, path: `${target.pathname}${target.search}`, method: init.method ?? 'GET', headers }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => {
        const status = res.statusCode ?? 0;
        const body = status === 204 || status === 304 ? null : Buffer.concat(chunks).toString('utf8');
        const out = new Headers();
        for (const [k, v] of Object.entries(res.headers)) if (typeof v === 'string') out.set(k, v);
        resolve(new Response(body, { status, headers: out }));
      });
      res.on('error', reject);
    });
    req.on('error', () => reject(new TypeError('network error')));
    init.signal?.addEventListener('abort', () => {
      req.destroy();
      reject(new DOMException('aborted', 'AbortError'));
    });
    if (typeof init.body === 'string') req.write(init.body);
    req.end();
  });
}
