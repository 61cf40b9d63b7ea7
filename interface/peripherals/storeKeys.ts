// The key-value entries of the label scales.
import type { ScaleLabelTemplate } from './scales/labelLayout';
import type { ScaleConfig } from './scales/scaleConfig';

declare module '../foundation/store/types' {
  interface KvSchema {
    /** Configured scales, the whole list. */
    scales: ScaleConfig[];
    /** The label layout loaded into the register's label scales. */
    scaleLabel: ScaleLabelTemplate;
  }
}
