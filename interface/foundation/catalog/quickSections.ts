// Quick-goods sections shown at this register's point of sale.

export interface QuickSection {
  _id: string;
  name: string;
  itemIds: string[];
  pointIds?: string[];
}

/** Sections for every point, plus those naming this one; without a point id, all sections. */
export function filterQuickSections<S extends Pick<QuickSection, 'pointIds'>>(sections: readonly S[], pointId: string | null | undefined): S[] {
  if (!pointId) return [...sections];
  return sections.filter((s) => !s.pointIds?.length || s.pointIds.includes(pointId));
}
