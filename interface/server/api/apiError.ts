// The one error of every server call. Callers class failures only by status and code.

export const OFFLINE_MESSAGE = 'Нет связи с сервером';
export const BAD_RESPONSE = 'BAD_RESPONSE';

export function badResponseMessage(label: string): string {
  return `Сервер ответил не так, как ждёт касса (${label}) — повторим позже`;
}

export function serverErrorMessage(status: number): string {
  return `Ошибка сервера (${status})`;
}

export class ApiError extends Error {
  readonly status: number;
  readonly code?: string;
  readonly body?: unknown;

  constructor(message: string, status: number, code?: string, body?: unknown) {
    super(message);
    this.name = 'ApiError';
    this.status = status;
    if (code !== undefined) this.code = code;
    if (body !== undefined) this.body = body;
  }

  /** No usable answer came: no connection, a time-out, or an answer of the wrong shape. */
  get offline(): boolean {
    return this.status === 0;
  }
}

export function isApiError(e: unknown): e is ApiError {
  return e instanceof ApiError;
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function textField(body: unknown, name: string): string | undefined {
  if (!isObject(body)) return undefined;
  const v = body[name];
  return typeof v === 'string' && v !== '' ? v : undefined;
}

/** The error of a non-success answer. */
export function errorFromResponse(status: number, body: unknown): ApiError {
  const message = textField(body, 'message') ?? textField(body, 'error') ?? serverErrorMessage(status);
  const code = isObject(body) && typeof body.code === 'string' ? body.code : undefined;
  return new ApiError(message, status, code, body ?? undefined);
}

/** The register where a busy cashier still works, from a conflict answer; empty when not named. */
export function conflictDeviceName(e: unknown): string {
  if (!isApiError(e) || !isObject(e.body)) return '';
  const name = e.body.deviceName;
  return typeof name === 'string' ? name : name === undefined || name === null ? '' : String(name);
}

export type ApiErrorClass = 'offline' | 'serverBusy' | 'revoked' | 'elsewhere' | 'rejected' | 'unknown';

/**
 * The link was revoked: a 401 about the device. A server that sends a code says so with a code
 * starting "DEVICE_"; without a code the message has to name the device. A 401 with another code
 * (a cashier token refused, say) is not a revoked link even when its message mentions a device.
 */
export function isRevokedDevice(e: unknown): boolean {
  if (!isApiError(e) || e.status !== 401) return false;
  if (e.code) return /^DEVICE_/i.test(e.code);
  return /device/i.test(e.message);
}

export function isCashierElsewhere(e: unknown): boolean {
  return isApiError(e) && e.status === 409 && e.code === 'CASHIER_ELSEWHERE';
}

/** Retrying later may help: nothing usable came, the server failed, or it asked us to slow down. */
export function isRetryable(e: unknown): boolean {
  return !isApiError(e) || e.status === 0 || e.status === 429 || e.status >= 500;
}

export function classifyApiError(e: unknown): ApiErrorClass {
  if (!isApiError(e)) return 'unknown';
  if (e.status === 0) return 'offline';
  if (e.status === 429 || e.status >= 500) return 'serverBusy';
  if (isRevokedDevice(e)) return 'revoked';
  if (isCashierElsewhere(e)) return 'elsewhere';
  return 'rejected';
}
