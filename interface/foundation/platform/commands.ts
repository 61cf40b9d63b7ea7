// Every command the desktop shell answers, by name: what it takes and what it answers. `invoke`
// is typed by this table, so a misspelt name or a wrong argument fails the type check instead of
// the call. Answers the page only passes on or checks itself stay `unknown`.
import type { PrinterTarget } from '../values/localSettings';

/** Raw bytes cross the channel as a plain array of numbers 0..255. */
export type ByteArg = number[];

export interface HttpClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  data: ByteArg | null;
  danger?: { acceptInvalidHostnames: boolean };
  connectTimeout?: number;
  pin?: { expect: string } | { record: true };
}

export interface HttpHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
  /** The server's key seen in the TLS handshake, when the request carried a pin. */
  pin?: string;
}

/** The scale's clock: year, month, day, hour, minute, second. */
export type ScaleClockArg = [number, number, number, number, number, number];

type Window = { label: string };
type Rid = { rid: number };
type Statement = { db: string; query: string; values: unknown[] };

export interface NativeCommands {
  // The window and its events.
  'plugin:window|destroy': { args: Window; result: void };
  'plugin:window|close': { args: Window; result: void };
  'plugin:window|minimize': { args: Window; result: void };
  'plugin:window|is_fullscreen': { args: Window; result: boolean };
  'plugin:window|set_fullscreen': { args: Window & { value: boolean }; result: void };
  'plugin:event|listen': { args: { event: string; target?: string; handler: number }; result: number };
  'plugin:event|unlisten': { args: { event: string; eventId: number }; result: void };
  // The SQL bridge: one statement a call, values bound.
  'plugin:sql|load': { args: { db: string }; result: string };
  'plugin:sql|execute': { args: Statement; result: [number, number] };
  'plugin:sql|select': { args: Statement; result: Record<string, unknown>[] };
  'plugin:sql|close': { args: { db?: string }; result: boolean };
  // The HTTP bridge: a request, its head, its body piece by piece.
  'plugin:http|fetch': { args: { clientConfig: HttpClientConfig }; result: number };
  'plugin:http|fetch_send': { args: Rid; result: HttpHead };
  'plugin:http|fetch_read_body': { args: Rid; result: unknown };
  'plugin:http|fetch_cancel': { args: Rid; result: void };
  'plugin:http|fetch_cancel_body': { args: Rid; result: void };
  // Printing.
  print_raw: { args: { target: PrinterTarget; data: ByteArg; pace?: number }; result: unknown };
  list_printers: { args: Record<string, never>; result: unknown };
  // Serial ports (customer displays).
  serial_ports: { args: Record<string, never>; result: unknown };
  serial_write: { args: { port: string; baud: number; data: ByteArg }; result: unknown };
  serial_close: { args: { port: string }; result: unknown };
  // Label scales.
  scale_ping: { args: { host: string; now: ScaleClockArg }; result: unknown };
  scale_upload: { args: { host: string; now: ScaleClockArg; plus: unknown[]; clear: boolean }; result: unknown };
  scale_hotkeys: { args: { host: string; now: ScaleClockArg; keys: number[] }; result: unknown };
  scale_label: {
    args: { host: string; now: ScaleClockArg; slot: number; width: number; height: number; fields: unknown[]; bitmap: ByteArg };
    result: unknown;
  };
  massak_weight: { args: { host: string; port?: number }; result: unknown };
  // The shop's network, for payment terminals.
  scan_lan: { args: { ports: number[]; hints: string[] }; result: string[] };
  // Protected storage of secrets.
  vault_kind: { args: Record<string, never>; result: unknown };
  vault_protect: { args: { data: string }; result: string };
  vault_unprotect: { args: { blob: string }; result: string };
  keyboard_to_english: { args: Record<string, never>; result: boolean };
  // Self-update.
  update_prepare: { args: Record<string, never>; result: unknown };
  update_install: { args: Record<string, never>; result: unknown };
}

export type CommandName = keyof NativeCommands;
export type CommandArgs<N extends CommandName> = NativeCommands[N]['args'];
export type CommandResult<N extends CommandName> = NativeCommands[N]['result'];

/** The table's names at run time, for the check against the shell's own list. */
export const COMMAND_NAMES = [
  'plugin:window|destroy',
  'plugin:window|close',
  'plugin:window|minimize',
  'plugin:window|is_fullscreen',
  'plugin:window|set_fullscreen',
  'plugin:event|listen',
  'plugin:event|unlisten',
  'plugin:sql|load',
  'plugin:sql|execute',
  'plugin:sql|select',
  'plugin:sql|close',
  'plugin:http|fetch',
  'plugin:http|fetch_send',
  'plugin:http|fetch_read_body',
  'plugin:http|fetch_cancel',
  'plugin:http|fetch_cancel_body',
  'print_raw',
  'list_printers',
  'serial_ports',
  'serial_write',
  'serial_close',
  'scale_ping',
  'scale_upload',
  'scale_hotkeys',
  'scale_label',
  'massak_weight',
  'scan_lan',
  'vault_kind',
  'vault_protect',
  'vault_unprotect',
  'keyboard_to_english',
  'update_prepare',
  'update_install',
] as const satisfies readonly CommandName[];

// Every name of the table is listed above, and nothing else: a name added to one and not the
// other fails the type check here.
type Missing = Exclude<CommandName, (typeof COMMAND_NAMES)[number]>;
const listsEveryName: [Missing] extends [never] ? true : Missing = true;
void listsEveryName;
