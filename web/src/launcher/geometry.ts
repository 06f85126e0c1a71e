// Sizes and positions the launcher computes from the window's inner size.
// The palette's, the shelf's and the snippet dialog's sizes are those of
// sizes.json, from which the program's build takes the launcher window's
// size, placement and shelf shape, and the stylesheet its widths (through
// `sizeProperties`).

import type { CSSProperties } from 'react';
import sizes from './sizes.json';

export interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

export const PALETTE_WIDTH = sizes.palette.width;
export const PALETTE_HEIGHT = sizes.palette.height;
export const PINNED_WIDTH = sizes.shelf.width;
export const PINNED_HEIGHT = sizes.shelf.height;
/** The list's panel beside the preview: on the shelf it is all there is. */
export const SIDE_PANEL_WIDTH = PINNED_WIDTH;
export const MENU_MARGIN = 8;

/** The sizes the stylesheet reads, set on the launcher's root. */
export const sizeProperties = {
  '--palette-width': `${PALETTE_WIDTH}px`,
  '--side-panel-width': `${SIDE_PANEL_WIDTH}px`,
  '--snippet-dialog-width': `${sizes.snippetDialog.width}px`,
  '--snippet-dialog-height': `${sizes.snippetDialog.height}px`,
} as CSSProperties;

/** The palette's box; when pinned its width comes from the stylesheet (the shelf's). */
export function paletteGeometry(W: number, H: number, pinned: boolean): Box {
  const width = Math.min(PALETTE_WIDTH, W);
  const height = Math.min(PALETTE_HEIGHT, H);
  const left = Math.floor((W - width) / 2);
  const top = Math.floor((H - height) * 0.4);
  if (!pinned) return { left, top, width, height };
  if (W <= PINNED_WIDTH) return { left: 0, top: 0, width: W, height: H };
  return { left, top, width: PINNED_WIDTH, height: Math.min(PINNED_HEIGHT, H - top) };
}

/** Where the row menu goes for a pointer at (x, y), given its measured size. */
export function placeMenu(x: number, y: number, w: number, h: number, W: number, H: number): { left: number; top: number } {
  const maxLeft = W - w - MENU_MARGIN;
  const maxTop = H - h - MENU_MARGIN;
  const left = x <= maxLeft ? x : x - w;
  const top = y <= maxTop ? y : y - h;
  const clamp = (v: number, max: number) => Math.max(MENU_MARGIN, Math.min(v, max));
  return { left: clamp(left, maxLeft), top: clamp(top, maxTop) };
}

/** The drawn size of an image in a preview; images are never enlarged. */
export function fittedImageSize(
  variant: 'pane' | 'large',
  imageWidth: number,
  imageHeight: number,
  W: number,
  H: number,
): { width: number; height: number } {
  if (imageWidth <= 0 || imageHeight <= 0) return { width: 0, height: 0 };
  const palette = paletteGeometry(W, H, false);
  const box =
    variant === 'pane'
      ? { w: Math.max(0, palette.width - SIDE_PANEL_WIDTH - 8), h: Math.max(0, palette.height - 60 - 8) }
      : { w: Math.max(0, W - 32), h: Math.max(0, H - 32) };
  const roomW = box.w - 40;
  const roomH = box.h - 52 - 48 - 24;
  const scale = Math.max(0, Math.min(1, roomW / imageWidth, roomH / imageHeight));
  return { width: Math.floor(imageWidth * scale), height: Math.floor(imageHeight * scale) };
}
