// Which elements are text fields, what keyboard they want, and edits on them that the screen
// sees exactly like typing: the native value setter and a bubbling "input" event.

export type FieldKind = 'text' | 'decimal' | 'tel' | 'digits';

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'password', 'number', 'tel', 'email', 'url', '']);

export type TextField = HTMLInputElement | HTMLTextAreaElement;

export function isTextField(el: Element | null | undefined): el is TextField {
  if (!el) return false;
  const tag = el.tagName;
  let editable: TextField;
  if (tag === 'TEXTAREA') editable = el as HTMLTextAreaElement;
  else if (tag === 'INPUT' && TEXT_INPUT_TYPES.has((el.getAttribute('type') ?? '').toLowerCase())) editable = el as HTMLInputElement;
  else return false;
  return !editable.readOnly && !editable.disabled;
}

/** Fields under an element marked data-novkb never open the keyboard by themselves. */
export function isInNoKeyboardZone(el: Element): boolean {
  return el.closest('[data-novkb]') !== null;
}

/** A text field that opens the keyboard by itself when it gets the focus. */
export function opensKeyboard(el: Element | null | undefined): el is TextField {
  return isTextField(el) && !isInNoKeyboardZone(el);
}

export function fieldKeyboardKind(el: Element): FieldKind {
  if (isInNoKeyboardZone(el) || el.tagName !== 'INPUT') return 'text';
  const type = (el.getAttribute('type') ?? '').toLowerCase();
  const mode = (el.getAttribute('inputmode') ?? '').toLowerCase();
  if (type === 'number') return 'decimal';
  if (type === 'tel' || mode === 'tel') return 'tel';
  if (mode === 'numeric') return 'digits';
  if (mode === 'decimal') return 'decimal';
  return 'text';
}

function focusedField(doc: Document): TextField | null {
  const el = doc.activeElement;
  return isTextField(el) ? el : null;
}

/** Start and end of the selection; a field without a selection API (type number) edits at its end. */
function selectionOf(field: TextField): [number, number] {
  let start: number | null = null;
  let end: number | null = null;
  try {
    start = field.selectionStart;
    end = field.selectionEnd;
  } catch {
    // Some input types refuse the selection API.
  }
  const len = field.value.length;
  if (start === null || end === null) return [len, len];
  return [Math.min(start, end), Math.max(start, end)];
}

function placeCaret(field: TextField, at: number): void {
  try {
    field.setSelectionRange(at, at);
  } catch {
    // Not every input type has a caret to place.
  }
}

function setFieldValue(field: TextField, value: string): void {
  const proto = field.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  const setter = Object.getOwnPropertyDescriptor(proto, 'value')?.set;
  if (setter) setter.call(field, value);
  else field.value = value;
  field.dispatchEvent(new Event('input', { bubbles: true }));
}

function cutToMaxLength(field: TextField, value: string): string {
  const max = field.maxLength;
  return max >= 0 && value.length > max ? value.slice(0, max) : value;
}

export function insertText(text: string, doc: Document = document): void {
  const field = focusedField(doc);
  if (!field) return;
  const [start, end] = selectionOf(field);
  const old = field.value;
  const next = cutToMaxLength(field, old.slice(0, start) + text + old.slice(end));
  if (next === old) return;
  setFieldValue(field, next);
  placeCaret(field, Math.min(start + text.length, next.length));
}

export function deleteBack(doc: Document = document): void {
  const field = focusedField(doc);
  if (!field) return;
  const [start, end] = selectionOf(field);
  const old = field.value;
  if (start === end && start === 0) return;
  let from = start;
  if (start === end) {
    // One character: a surrogate pair is one character too.
    const low = old.charCodeAt(start - 1);
    from = start >= 2 && low >= 0xdc00 && low <= 0xdfff ? start - 2 : start - 1;
  }
  setFieldValue(field, old.slice(0, from) + old.slice(end));
  placeCaret(field, from);
}

export function clearField(doc: Document = document): void {
  const field = focusedField(doc);
  if (!field || field.value === '') return;
  setFieldValue(field, '');
}

export function pressEnter(doc: Document = document): void {
  const field = focusedField(doc);
  if (!field) return;
  const view = doc.defaultView ?? globalThis;
  const Ctor = (view as typeof globalThis).KeyboardEvent ?? KeyboardEvent;
  const ev = new Ctor('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true });
  const notCancelled = field.dispatchEvent(ev);
  const form = field.form;
  if (notCancelled && form) {
    if (typeof form.requestSubmit === 'function') form.requestSubmit();
    else form.submit();
  }
}
