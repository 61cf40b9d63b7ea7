// A network receipt printer for the tests: listens on 127.0.0.1 at a port of the test's choice
// (0: any free one) and records every byte of every connection. Never shipped.
import { createServer, type Server, type Socket } from 'node:net';

export interface SinkJob {
  bytes: Uint8Array;
  /** Milliseconds from the connection to its end. */
  ms: number;
}

export interface PrinterSink {
  port: number;
  /** Connections that have ended, in order. */
  jobs: SinkJob[];
  /** Resolves when `n` connections have ended. */
  waitForJobs(n: number): Promise<SinkJob[]>;
  close(): Promise<void>;
}

export async function startPrinterSink(port = 0): Promise<PrinterSink> {
  const jobs: SinkJob[] = [];
  const waiters: { n: number; resolve: (j: SinkJob[]) => void }[] = [];
  const sockets = new Set<Socket>();
  const server: Server = createServer((socket) => {
    sockets.add(socket);
    const started = performance.now();
    const chunks: Buffer[] = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', () => {});
    socket.on('close', () => {
      sockets.delete(socket);
      jobs.push({ bytes: new Uint8Array(Buffer.concat(chunks)), ms: performance.now() - started });
      for (const w of [...waiters]) {
        if (jobs.length >= w.n) {
          waiters.splice(waiters.indexOf(w), 1);
          w.resolve(jobs.slice(0, w.n));
        }
      }
    });
  });
  await new Promise<void>((res, rej) => {
    server.once('error', rej);
    server.listen(port, '127.0.0.1', () => res());
  });
  return {
    port: (server.address() as { port: number }).port,
    jobs,
    waitForJobs: (n) => (jobs.length >= n ? Promise.resolve(jobs.slice(0, n)) : new Promise((resolve) => waiters.push({ n, resolve }))),
    close: () =>
      new Promise<void>((res) => {
        for (const s of sockets) s.destroy();
        server.close(() => res());
      }),
  };
}
