// The fake back office the end-to-end files link the register to: on the port of the server
// address the test build is made with, with one owner and one cashier.
import { FakeBackOffice } from '../fakeServer/server';

export const SERVER_PORT = 47180;

export async function startShopBackOffice(): Promise<FakeBackOffice> {
  const server = new FakeBackOffice({
    port: SERVER_PORT,
    owners: [{ username: 'owner', password: 'secret' }],
    cashiers: [{ id: 'c1', name: 'Айгүл Серікова', pin: '1234' }],
  });
  await server.start();
  return server;
}
