// A loopback update server for the update client's tests: a manifest at the register's endpoint
// path, a package and its minisign signature, all signed with a key pair the test makes with the
// minisign command-line tool. Test-only; listens on 127.0.0.1.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

/** A minisign key pair in a scratch folder (no password). */
export class SigningKey {
  readonly dir = mkdtempSync(join(tmpdir(), 'zoziz-sign-'));
  private readonly pub = join(this.dir, 'key.pub');
  private readonly sec = join(this.dir, 'key.sec');
  private n = 0;

  constructor() {
    execFileSync('minisign', ['-G', '-W', '-p', this.pub, '-s', this.sec], { stdio: 'ignore' });
  }

  /** The build-setting form of the public key: base64 of the whole .pub file. */
  pubkeySetting(): string {
    return readFileSync(this.pub).toString('base64');
  }

  /** The .minisig text of `content` with `trusted` as its trusted comment. */
  sign(content: Buffer, trusted: string): string {
    const file = join(this.dir, `signed-${this.n++}`);
    writeFileSync(file, content);
    execFileSync('minisign', ['-S', '-s', this.sec, '-m', file, '-t', trusted, '-x', `${file}.minisig`], { stdio: 'ignore' });
    return readFileSync(`${file}.minisig`, 'utf8');
  }

  remove(): void {
    rmSync(this.dir, { recursive: true, force: true });
  }
}

export interface Release {
  /** The manifest's version. */
  version: string;
  package: Buffer;
  /** The signature served beside the package. */
  signature: string;
  /** A Content-Length to announce in place of the package's own (an oversized package). */
  announcedLength?: number;
}

export const MANIFEST_PATH = '/downloads/zoziz/updates/linux-x86_64.json';

export class UpdateServer {
  release: Release | null = null;
  readonly requests: string[] = [];
  private server: Server;
  private port = 0;

  constructor() {
    this.server = createServer((req, res) => {
      const path = req.url ?? '';
      this.requests.push(path);
      const release = this.release;
      if (path === MANIFEST_PATH && release) {
        res.setHeader('content-type', 'application/json');
        res.end(JSON.stringify({ version: release.version, url: `${this.base()}/pkg/zoziz-${release.version}.run` }));
      } else if (release && path === `/pkg/zoziz-${release.version}.run`) {
        if (release.announcedLength !== undefined) {
          res.writeHead(200, { 'content-length': String(release.announcedLength) });
          // The client refuses on the header; what little is written goes nowhere.
          res.on('error', () => undefined);
          res.write(release.package);
          req.socket.on('close', () => res.destroy());
          return;
        }
        res.end(release.package);
      } else if (release && path === `/pkg/zoziz-${release.version}.run.minisig`) {
        res.end(release.signature);
      } else {
        res.statusCode = 404;
        res.end();
      }
    });
  }

  async listen(): Promise<this> {
    await new Promise<void>((resolve) => this.server.listen(0, '127.0.0.1', resolve));
    this.port = (this.server.address() as AddressInfo).port;
    return this;
  }

  base(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  /** The register's endpoint setting for this server. */
  endpoint(): string {
    return `${this.base()}/downloads/zoziz/updates/{{target}}-{{arch}}.json`;
  }

  close(): Promise<void> {
    this.server.closeAllConnections();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}
