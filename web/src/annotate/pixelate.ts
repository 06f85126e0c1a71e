// Mosaic areas: the source picture's region shrunk to one pixel per block,
// then stretched back over the area without smoothing. The area holds whole
// blocks of at least the mosaic's block size (a part block at its edge is
// shared out among the others), so no detail finer than the block is left.
import type { Box, Size } from './geometry';

export interface PixelateRegion extends Box {
  mode: 'pixelate';
  /** Block size in image pixels. */
  intensity: number;
}

/**
 * Draws the mosaic of `region` (image space) at the region's own box in
 * `ctx`'s current transform. The picture is the unannotated source shown at
 * `imageSize`; its natural size may differ.
 */
export function pixelateRegion(
  ctx: CanvasRenderingContext2D,
  picture: HTMLImageElement | HTMLCanvasElement | ImageBitmap,
  imageSize: Size,
  region: PixelateRegion,
): void {
  if (region.mode !== 'pixelate' || !(region.width > 0) || !(region.height > 0)) return;
  const block = region.intensity > 0 ? region.intensity : 1;
  const small = document.createElement('canvas');
  small.width = Math.max(1, Math.floor(region.width / block));
  small.height = Math.max(1, Math.floor(region.height / block));
  const sctx = small.getContext('2d');
  if (!sctx) return;

  const natural = naturalSize(picture);
  const kx = imageSize.width > 0 ? natural.width / imageSize.width : 1;
  const ky = imageSize.height > 0 ? natural.height / imageSize.height : 1;
  sctx.imageSmoothingEnabled = true;
  sctx.imageSmoothingQuality = 'high';
  sctx.drawImage(
    picture,
    region.x * kx,
    region.y * ky,
    region.width * kx,
    region.height * ky,
    0,
    0,
    small.width,
    small.height,
  );

  const smoothing = ctx.imageSmoothingEnabled;
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(small, region.x, region.y, region.width, region.height);
  ctx.imageSmoothingEnabled = smoothing;
}

function naturalSize(picture: HTMLImageElement | HTMLCanvasElement | ImageBitmap): Size {
  if (picture instanceof HTMLImageElement) return { width: picture.naturalWidth, height: picture.naturalHeight };
  return { width: picture.width, height: picture.height };
}
