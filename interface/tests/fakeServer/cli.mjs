#!/usr/bin/env node
// Starts the fake back-office server from the command line (e2e runs, trying the register by
// hand): node tests/fakeServer/cli.mjs [--port 47180] [--cashier id:name:pin ...]
// Loopback only. The TypeScript module is loaded through Vite, which the tests have already.
import { createServer } from 'vite';
import { fileURLToPath } from 'node:url';
import { dirname, resolve } from 'node:path';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
let port = 47180;
const cashiers = [];
for (let i = 0; i < args.length; i++) {
  if (args[i] === '--port') port = Number(args[++i]);
  else if (args[i] === '--cashier') {
    const [id, name, pin] = String(args[++i]).split(':');
    cashiers.push({ id, name, pin });
  }
}
if (cashiers.length === 0) cashiers.push({ id: 'c1', name: 'Айгүл Серікова', pin: '1234' });

const vite = await createServer({ root, configFile: false, logLevel: 'silent', server: { middlewareMode: true, hmr: false }, appType: 'custom' });
const { FakeBackOffice } = await vite.ssrLoadModule('/tests/fakeServer/server.ts');
const server = new FakeBackOffice({ port, cashiers });
await server.start();
console.log(`fake back-office on ${server.base}`);
const stop = async () => {
  await server.stop();
  await vite.close();
  process.exit(0);
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
