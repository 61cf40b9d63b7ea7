// The register settings dialog's rules over its working copy: the printer target each kind
// button starts from, the printer names, and what Save refuses.
import type { LocalSettings, PrinterTarget } from '../../foundation/values/settings';
import { DEFAULT_PRINTER_PORT } from '../../foundation/values/settings';

export type PrinterKind = PrinterTarget['kind'];

export const PRINTER_KINDS: ReadonlyArray<{ kind: PrinterKind; label: string }> = [
  { kind: 'none', label: 'prNone' },
  { kind: 'system', label: 'prSystem' },
  { kind: 'network', label: 'prNetwork' },
  { kind: 'path', label: 'prPort' },
];

export const NETWORK_START_HOST = '192.168.1.100';
export const WINDOWS_PORT_START = 'COM3';

/** The device forms the printing commands take on Linux, the first being the starting value. */
export const LINUX_PRINTER_PATHS: readonly string[] = ['/dev/usb/lp0', '/dev/lp0', '/dev/ttyS0', '/dev/ttyUSB0', '/dev/ttyACM0'];

export function runsOnLinux(userAgent: string): boolean {
  return /Linux|X11/.test(userAgent) && !/Android|Windows/.test(userAgent);
}

/** The path offered first when the path kind is chosen. */
export function printerPathStart(userAgent: string): string {
  return runsOnLinux(userAgent) ? LINUX_PRINTER_PATHS[0] : WINDOWS_PORT_START;
}

/** The target a kind button gives: the current one when it is of that kind, else the kind's start. */
export function targetForKind(kind: PrinterKind, current: PrinterTarget, names: readonly string[], userAgent: string): PrinterTarget {
  switch (kind) {
    case 'network':
      return current.kind === 'network' ? { kind, host: current.host, port: current.port } : { kind, host: NETWORK_START_HOST, port: DEFAULT_PRINTER_PORT };
    case 'system':
      return { kind, name: current.kind === 'system' ? current.name : (names[0] ?? '') };
    case 'path':
      return { kind, path: current.kind === 'path' ? current.path : printerPathStart(userAgent) };
    case 'none':
      return { kind: 'none' };
  }
}

/** Printer names without repeats, the first occurrence kept in place. */
export function uniqueNames(names: readonly string[]): string[] {
  return [...new Set(names)];
}

/** A network target whose port no socket can use; Save refuses it. */
export function hasBadPort(settings: Pick<LocalSettings, 'printer'>): boolean {
  const p = settings.printer;
  return p.kind === 'network' && !(Number.isInteger(p.port) && p.port >= 1 && p.port <= 65535);
}
