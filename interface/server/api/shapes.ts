// Shape checks of the answers the register relies on; an answer failing one is a bad response.
// Each says what it makes of the answer: the fields the register reads are checked, the rest is
// taken as the server sent it.
import type { AdminKey } from '../../domain/adminKey';
import type { Client, LoyaltyCard, PaymentMethod } from '../../domain/saleRecords';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import type { BootstrapInfo, CashierAnswer, CatalogDelta, CatalogFull } from './records';

export type Json = Record<string, unknown>;

export function isObject(v: unknown): v is Json {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function isNonEmptyText(v: unknown): v is string {
  return typeof v === 'string' && v !== '';
}

export function isPriceTier(v: unknown): v is PriceTier {
  return isObject(v) && isNonEmptyText(v.code);
}

export function isBootstrap(v: unknown): v is BootstrapInfo {
  if (!isObject(v)) return false;
  const { device, shop, pointOfSale, settings } = v;
  if (!isObject(device) || !isNonEmptyText(device._id)) return false;
  if (!isObject(shop) || !isNonEmptyText(shop._id)) return false;
  if (!Array.isArray(shop.priceTiers) || !shop.priceTiers.every(isPriceTier)) return false;
  if (!(pointOfSale === null || pointOfSale === undefined || isObject(pointOfSale))) return false;
  return settings === undefined || isObject(settings);
}

export function isCashierAnswer(v: unknown): v is CashierAnswer {
  return isObject(v) && isObject(v.cashier) && isNonEmptyText(v.cashier.id);
}

function isListOf<T>(v: unknown, each: (x: unknown) => x is T): v is T[] {
  return Array.isArray(v) && v.every(each);
}

function isSafeInt(v: unknown): v is number {
  return typeof v === 'number' && Number.isSafeInteger(v);
}

function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

export function isCatalogItem(v: unknown): v is CatalogItem {
  return (
    isObject(v) && isNonEmptyText(v._id) && typeof v.name === 'string' && Array.isArray(v.sellPrice) && (v.barcodes === undefined || Array.isArray(v.barcodes))
  );
}

export function isFullCatalog(v: unknown): v is CatalogFull {
  return (
    isObject(v) && isListOf(v.items, isCatalogItem) && isListOf(v.priceTiers, isPriceTier) && (v.quickSections === undefined || Array.isArray(v.quickSections))
  );
}

export function isDeltaCatalog(v: unknown): v is CatalogDelta {
  return (
    isObject(v) &&
    v.delta === true &&
    isSafeInt(v.rev) &&
    isSafeInt(v.count) &&
    isListOf(v.items, isCatalogItem) &&
    isListOf(v.deleted, isNonEmptyText) &&
    isListOf(v.priceTiers, isPriceTier) &&
    (v.quickSections === undefined || Array.isArray(v.quickSections))
  );
}

export function isClientsAnswer(v: unknown): v is { clients: Client[] } {
  return isObject(v) && isListOf(v.clients, (c): c is Client => isObject(c) && isNonEmptyText(c._id));
}

export function isCardsAnswer(v: unknown): v is { cards: LoyaltyCard[] } {
  return isObject(v) && isListOf(v.cards, (c): c is LoyaltyCard => isObject(c) && isNonEmptyText(c._id) && typeof c.code === 'string');
}

export function isKeysAnswer(v: unknown): v is { keys: AdminKey[] } {
  return isObject(v) && Array.isArray(v.keys);
}

export interface ScaleHotkeysAnswer {
  keyCount: number;
  itemIds: Array<string | null>;
  saved: boolean;
}

export function isHotkeysAnswer(v: unknown): v is ScaleHotkeysAnswer {
  return (
    isObject(v) &&
    Number.isInteger(v.keyCount) &&
    isListOf(v.itemIds, (x): x is string | null => typeof x === 'string' || x === null) &&
    typeof v.saved === 'boolean'
  );
}

const REFUND_METHODS: ReadonlySet<unknown> = new Set<PaymentMethod>(['cash', 'card', 'debt', 'bonus']);

/** A refund of a receipt as the server lists it. */
export interface ServerRefund {
  clientUuid: string;
  refundNo?: number;
  refundedAt: string;
  items: Array<{ position: number; quantity: number }>;
  method: PaymentMethod;
  total: number;
}

export interface ReceiptRefundsAnswer {
  refunds: ServerRefund[];
}

function isRefundAnswerItem(v: unknown): v is { position: number; quantity: number } {
  return isObject(v) && Number.isInteger(v.position) && isFiniteNumber(v.quantity);
}

const isRefundMethod = (v: unknown): v is PaymentMethod => REFUND_METHODS.has(v);

export function isReceiptRefunds(v: unknown): v is ReceiptRefundsAnswer {
  return (
    isObject(v) &&
    isListOf(
      v.refunds,
      (r): r is ServerRefund =>
        isObject(r) &&
        isNonEmptyText(r.clientUuid) &&
        typeof r.refundedAt === 'string' &&
        isRefundMethod(r.method) &&
        isFiniteNumber(r.total) &&
        isListOf(r.items, isRefundAnswerItem),
    )
  );
}
