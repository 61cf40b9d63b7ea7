// The drawing operations of a printed document, shared by the layout (receiptCanvas.ts) and the
// two painters (paintReceipt.ts, inkPainter.ts).

export type Align = 'left' | 'center' | 'right';

export type CanvasOp =
  | { kind: 'text'; text: string; x: number; y: number; size: number; bold: boolean; font: string; align: Align }
  | { kind: 'line'; y: number; dashed: boolean }
  | { kind: 'qr'; x: number; y: number; size: number; link: string }
  | { kind: 'brand'; y: number };

/** The width of a text in a canvas font, in dots. */
export type TextMeasure = (font: string, text: string) => number;
