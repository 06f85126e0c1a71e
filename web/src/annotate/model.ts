// The annotations, the editor's constants and the undo history.
import { normalizeBox, type Point } from './geometry';

export const TEXT_FONT_FAMILY = 'ui-sans-serif, "Segoe UI Variable", "Segoe UI", "Yu Gothic UI", "Noto Sans JP", sans-serif';
export const TEXT_FONT_WEIGHT = 600;
export const TEXT_LINE_HEIGHT = 1.2;

export const DEFAULT_COLOR = '#ff2d55';
export const PALETTE: readonly { label: string; value: string }[] = [
  { label: 'Pink red', value: '#ff2d55' },
  { label: 'Yellow', value: '#ffcc00' },
  { label: 'Green', value: '#00ff00' },
  { label: 'Blue', value: '#007aff' },
  { label: 'Black', value: '#111111' },
  { label: 'White', value: '#ffffff' },
];
export const DEFAULT_STROKE_WIDTH = 3;
export const STROKE_WIDTHS = [2, 3, 4, 6, 8] as const;
/** Screen pixels. */
export const DEFAULT_TEXT_SIZE = 16;
export const TEXT_SIZES = [12, 14, 16, 20, 28, 40] as const;
/** Image pixels per mosaic block. */
export const MOSAIC_BLOCK = 14;
export const HISTORY_LIMIT = 50;
export const OUTPUT_SCALES = [1, 0.75, 0.5] as const;
export type OutputScale = (typeof OUTPUT_SCALES)[number];

export interface ArrowAnnotation {
  id: string;
  kind: 'arrow';
  points: [number, number, number, number];
  color: string;
  strokeWidth: number;
}

export interface RectAnnotation {
  id: string;
  kind: 'rect';
  x: number;
  y: number;
  width: number;
  height: number;
  color: string;
  strokeWidth: number;
}

export interface EllipseAnnotation {
  id: string;
  kind: 'ellipse';
  x: number;
  y: number;
  width: number;
  height: number;
  color: string;
  strokeWidth: number;
}

export interface RedactionAnnotation {
  id: string;
  kind: 'redaction';
  mode: 'pixelate';
  x: number;
  y: number;
  width: number;
  height: number;
  intensity: number;
}

export interface TextAnnotation {
  id: string;
  kind: 'text';
  x: number;
  y: number;
  text: string;
  color: string;
  fontSize: number;
  fontFamily: string;
}

export type Annotation = ArrowAnnotation | RectAnnotation | EllipseAnnotation | RedactionAnnotation | TextAnnotation;
export type BoxAnnotation = RectAnnotation | EllipseAnnotation | RedactionAnnotation;
export type Tool = 'select' | 'arrow' | 'rect' | 'ellipse' | 'redaction' | 'text';

export interface Style {
  color: string;
  strokeWidth: number;
  /** Image pixels. */
  fontSize: number;
}

/** A fresh annotation id: a random UUID when the web view offers one. */
export function newAnnotationId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === 'function') return c.randomUUID();
  const hex = Math.floor(Math.random() * 0x100000000)
    .toString(16)
    .padStart(8, '0');
  return `annotation-${Date.now()}-${hex}`;
}

/**
 * The block of a mosaic drawn at this display scale (screen pixels per image
 * pixel), in image pixels: MOSAIC_BLOCK pixels on screen, and never fewer than
 * MOSAIC_BLOCK image pixels. A large picture shown scaled down gets blocks as
 * coarse as the user sees them, not a few screen pixels that leave text
 * readable.
 */
export function mosaicBlock(scale: number): number {
  if (!(Number.isFinite(scale) && scale > 0)) return MOSAIC_BLOCK;
  // The small allowance keeps a quotient such as 28.000000001 from rounding up.
  return Math.max(MOSAIC_BLOCK, Math.ceil(MOSAIC_BLOCK / scale - 1e-9));
}

/**
 * The annotation a drag with a shape tool makes at this display scale, or
 * null when the tool makes none or the drag has no extent. A mosaic keeps the
 * block it is made with (its `intensity`) from then on.
 */
export function buildShape(
  tool: Tool,
  start: Point,
  end: Point,
  style: Style,
  scale: number,
  id: string,
): Annotation | null {
  if (tool === 'arrow') {
    const points: [number, number, number, number] = [
      Math.round(start.x),
      Math.round(start.y),
      Math.round(end.x),
      Math.round(end.y),
    ];
    if (points[0] === points[2] && points[1] === points[3]) return null;
    return { id, kind: 'arrow', points, color: style.color, strokeWidth: style.strokeWidth };
  }
  if (tool !== 'rect' && tool !== 'ellipse' && tool !== 'redaction') return null;
  const box = normalizeBox(start, end);
  if (box.width <= 0 || box.height <= 0) return null;
  if (tool === 'redaction') return { id, kind: 'redaction', mode: 'pixelate', ...box, intensity: mosaicBlock(scale) };
  return { id, kind: tool, ...box, color: style.color, strokeWidth: style.strokeWidth };
}

/** The annotation after a style change: mosaics keep theirs, texts take colour and size, shapes colour and width. */
export function restyle(annotation: Annotation, patch: Partial<Style>): Annotation {
  switch (annotation.kind) {
    case 'redaction':
      return annotation;
    case 'text':
      return {
        ...annotation,
        color: patch.color ?? annotation.color,
        fontSize: patch.fontSize ?? annotation.fontSize,
      };
    default:
      return {
        ...annotation,
        color: patch.color ?? annotation.color,
        strokeWidth: patch.strokeWidth ?? annotation.strokeWidth,
      };
  }
}

export interface History {
  past: Annotation[][];
  present: Annotation[];
  future: Annotation[][];
  limit: number;
}

export function emptyHistory(): History {
  return { past: [], present: [], future: [], limit: HISTORY_LIMIT };
}

function sameList(a: readonly Annotation[], b: readonly Annotation[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  return a.every((item, i) => JSON.stringify(item) === JSON.stringify(b[i]));
}

function keepLast<T>(list: T[], limit: number): T[] {
  return list.length > limit ? list.slice(list.length - limit) : list;
}

/** A new present list; an unchanged list leaves the history as it was. */
export function commitHistory(history: History, next: Annotation[]): History {
  if (sameList(history.present, next)) return history;
  return {
    ...history,
    past: keepLast([...history.past, history.present], history.limit),
    present: next,
    future: [],
  };
}

export function undoHistory(history: History): History {
  if (history.past.length === 0) return history;
  return {
    ...history,
    past: history.past.slice(0, -1),
    present: history.past[history.past.length - 1],
    future: [history.present, ...history.future],
  };
}

export function redoHistory(history: History): History {
  if (history.future.length === 0) return history;
  return {
    ...history,
    past: keepLast([...history.past, history.present], history.limit),
    present: history.future[0],
    future: history.future.slice(1),
  };
}

/** The id kept selected after a change: only when the list still has it. */
export function keepSelection(list: readonly Annotation[], id: string | null): string | null {
  return id !== null && list.some((a) => a.id === id) ? id : null;
}

/** The label shown for a colour: its palette name, or the value itself. */
export function colorLabel(value: string): string {
  return PALETTE.find((p) => p.value.toLowerCase() === value.toLowerCase())?.label ?? value;
}
