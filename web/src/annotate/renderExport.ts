// Rendering the stage to the exported PNG.
import type Konva from 'konva';
import { EXPORT_EXCLUDED } from './AnnotationNodes';
import { outputSize, type Size } from './geometry';

/**
 * The stage as a PNG data URL of exactly the source size times the output
 * factor, without handles and frames. The size comes from the source, not
 * from the rounded stage, so 100 % is the source's own size.
 */
export function renderExportPng(stage: Konva.Stage, source: Size, scale: number, outputScale: number): string {
  const out = outputSize(source, outputScale);
  const factor = Math.max(out.width / Math.max(1, source.width), out.height / Math.max(1, source.height));
  const ratio = factor / scale;
  const hidden = stage.find(`.${EXPORT_EXCLUDED}`).filter((node) => node.isVisible());
  hidden.forEach((node) => node.hide());
  try {
    // The layer itself, not the stage: the stage would stretch the layer's
    // canvas once more to its unrounded size. Half a pixel more than needed,
    // so the rendering is never a pixel short; the copy below crops it.
    const layer = stage.getLayers()[0];
    const rendered = layer.toCanvas({
      x: 0,
      y: 0,
      width: (out.width + 0.5) / ratio,
      height: (out.height + 0.5) / ratio,
      pixelRatio: ratio,
    });
    const canvas = document.createElement('canvas');
    canvas.width = out.width;
    canvas.height = out.height;
    const ctx = canvas.getContext('2d');
    if (!ctx) throw new Error('Could not export the annotated image.');
    ctx.drawImage(rendered, 0, 0, out.width, out.height, 0, 0, out.width, out.height);
    const url = canvas.toDataURL('image/png');
    // A 4K picture holds tens of megabytes per canvas: give them back now.
    for (const c of [rendered, canvas]) {
      c.width = 0;
      c.height = 0;
    }
    return url;
  } finally {
    hidden.forEach((node) => node.show());
  }
}
