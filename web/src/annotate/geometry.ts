// Image space versus screen space, the shapes' boxes and the arrow's outline.
// Annotations are stored in the source image's pixels; the stage shows the
// image scaled by the display scale.

export interface Size {
  width: number;
  height: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The box the stage is fitted into. */
export const FIT_BOX: Size = { width: 980, height: 620 };

/** The display scale of a source in a box: scaled down to fit, never up. */
export function fitScale(source: Size, box: Size): number {
  if (source.width <= 0 || source.height <= 0 || box.width <= 0 || box.height <= 0) return 1;
  return Math.min(1, box.width / source.width, box.height / source.height);
}

function validScale(scale: number): boolean {
  return Number.isFinite(scale) && scale > 0;
}

/** A length on screen as image pixels (at least 1 when positive). */
export function toImageLength(value: number, scale: number): number {
  if (!(value > 0)) return 0;
  if (!validScale(scale)) return Math.round(value);
  return Math.max(1, Math.round(value / scale));
}

/** A length in image pixels as screen pixels. */
export function toScreenLength(value: number, scale: number): number {
  if (!(value > 0)) return 0;
  if (!validScale(scale)) return Math.round(value);
  return Math.round(value * scale);
}

/** The box spanned by two corner points, rounded to whole pixels. */
export function normalizeBox(a: Point, b: Point): Box {
  return {
    x: Math.round(Math.min(a.x, b.x)),
    y: Math.round(Math.min(a.y, b.y)),
    width: Math.round(Math.abs(b.x - a.x)),
    height: Math.round(Math.abs(b.y - a.y)),
  };
}

/** The stage's size in screen pixels for a source at a scale. */
export function stageSize(source: Size, scale: number): Size {
  return {
    width: Math.max(1, Math.round(source.width * scale)),
    height: Math.max(1, Math.round(source.height * scale)),
  };
}

/** The exported picture's size: the source's own size scaled by the output factor. */
export function outputSize(source: Size, outputScale: number): Size {
  return {
    width: Math.max(1, Math.round(source.width * outputScale)),
    height: Math.max(1, Math.round(source.height * outputScale)),
  };
}

/**
 * The arrow's filled outline as flat [x, y, ...] polygon points, or null when
 * tail and tip coincide. The shaft tapers from a fifth of its width at the
 * tail; the head's wings sweep back behind its base.
 */
export function arrowGeometry(points: readonly number[], strokeWidth: number, scale: number): number[] | null {
  const [x1, y1, x2, y2] = points;
  const dx = x2 - x1;
  const dy = y2 - y1;
  const length = Math.hypot(dx, dy);
  if (!Number.isFinite(length) || length === 0) return null;
  const s = validScale(scale) ? scale : 1;

  const shaftTipWidth = Math.max(1, strokeWidth) / s;
  const shaftBaseWidth = Math.max(1 / s, shaftTipWidth * 0.2);
  const nominalHeadWidth = Math.max(14 / s, shaftTipWidth * 3);
  const nominalHeadLength = nominalHeadWidth * 1.2;
  const headLength = Math.min(nominalHeadLength, length * 0.5);
  const headWidth = nominalHeadLength === 0 ? nominalHeadWidth : (nominalHeadWidth * headLength) / nominalHeadLength;
  const neck = headLength / 6;

  const ux = dx / length;
  const uy = dy / length;
  const nx = -uy;
  const ny = ux;
  const headBase = { x: x2 - ux * headLength, y: y2 - uy * headLength };
  const wingBase = { x: headBase.x - ux * neck, y: headBase.y - uy * neck };
  const side = (p: Point, w: number, k: number): [number, number] => [p.x + nx * w * 0.5 * k, p.y + ny * w * 0.5 * k];
  const tail = { x: x1, y: y1 };

  return [
    ...side(tail, shaftBaseWidth, -1),
    ...side(headBase, shaftTipWidth, -1),
    ...side(wingBase, headWidth, -1),
    x2,
    y2,
    ...side(wingBase, headWidth, 1),
    ...side(headBase, shaftTipWidth, 1),
    ...side(tail, shaftBaseWidth, 1),
  ];
}
