export interface StarterEntry {
  i: string;
  n: string;
  b: string[];
  u: 'шт' | 'кг';
  c: string;
  p: [number, number, number];
  k?: number;
  x?: number;
}
export interface StarterSection {
  n: string;
  ids: string[];
}
export const items: StarterEntry[];
export const sections: StarterSection[];
declare const catalog: { items: StarterEntry[]; sections: StarterSection[] };
export default catalog;
