import { describe, expect, it } from 'vitest';
import { arrowGeometry, fitScale, FIT_BOX, normalizeBox, outputSize, stageSize, toImageLength, toScreenLength } from './geometry';
import { dataUrlToBytes, defaultSaveName } from './exportFormat';

describe('fitScale', () => {
  it.each([
    [{ width: 4000, height: 2000 }, 0.245],
    [{ width: 500, height: 300 }, 1],
    [{ width: 3840, height: 2160 }, 980 / 3840],
    [{ width: 1000, height: 1240 }, 0.5],
    [{ width: 0, height: 300 }, 1],
    [{ width: 300, height: -1 }, 1],
  ])('%o in 980 x 620 is %d', (source, scale) => {
    expect(fitScale(source, FIT_BOX)).toBeCloseTo(scale, 12);
  });

  it('is 1 for an empty box', () => {
    expect(fitScale({ width: 4000, height: 2000 }, { width: 0, height: 620 })).toBe(1);
  });
});

describe('image and screen lengths', () => {
  it.each([
    // value, scale, image length, screen length
    [0, 0.5, 0, 0],
    [-3, 0.5, 0, 0],
    [16, 0.245, 65, 4],
    [20, 1, 20, 20],
    [0.2, 0.5, 1, 0],
    [6, 0, 6, 6],
    [6.4, Number.NaN, 6, 6],
    [6, Number.POSITIVE_INFINITY, 6, 6],
    [6, -2, 6, 6],
    [40, 2, 20, 80],
  ])('%d at scale %d: image %d, screen %d', (value, scale, image, screen) => {
    expect(toImageLength(value, scale)).toBe(image);
    expect(toScreenLength(value, scale)).toBe(screen);
  });
});

describe('boxes and sizes', () => {
  it('normalises a box from any two corners, rounded', () => {
    expect(normalizeBox({ x: 10.6, y: 40.2 }, { x: 2.2, y: 5.5 })).toEqual({ x: 2, y: 6, width: 8, height: 35 });
    expect(normalizeBox({ x: 3, y: 3 }, { x: 3, y: 9 })).toEqual({ x: 3, y: 3, width: 0, height: 6 });
  });

  it.each([
    // source, output factor, stage at the fit scale, output size
    [{ width: 3840, height: 2160 }, 1, { width: 980, height: 551 }, { width: 3840, height: 2160 }],
    [{ width: 3840, height: 2160 }, 0.75, { width: 980, height: 551 }, { width: 2880, height: 1620 }],
    [{ width: 4000, height: 2000 }, 0.5, { width: 980, height: 490 }, { width: 2000, height: 1000 }],
    [{ width: 1001, height: 333 }, 0.75, { width: 980, height: 326 }, { width: 751, height: 250 }],
    [{ width: 1, height: 1 }, 0.5, { width: 1, height: 1 }, { width: 1, height: 1 }],
  ])('%o at %d: stage %o, output %o', (source, factor, stage, output) => {
    expect(stageSize(source, fitScale(source, FIT_BOX))).toEqual(stage);
    expect(outputSize(source, factor)).toEqual(output);
  });
});

describe('arrowGeometry', () => {
  const pairs = (flat: number[]) => Array.from({ length: flat.length / 2 }, (_, i) => [flat[2 * i], flat[2 * i + 1]]);

  it('has no outline when tail and tip coincide or are not finite', () => {
    expect(arrowGeometry([5, 5, 5, 5], 3, 1)).toBeNull();
    expect(arrowGeometry([0, 0, Number.NaN, 4], 3, 1)).toBeNull();
  });

  it('draws a long arrow with the nominal head and a tapered shaft', () => {
    // Along x: stroke 3 at scale 1 gives a head 14 wide and 16.8 long, a shaft 3 wide at the tip and 1 at the tail.
    const outline = pairs(arrowGeometry([0, 0, 100, 0], 3, 1)!);
    const neck = 16.8 / 6;
    const expected = [
      [0, -0.5],
      [100 - 16.8, -1.5],
      [100 - 16.8 - neck, -7],
      [100, 0],
      [100 - 16.8 - neck, 7],
      [100 - 16.8, 1.5],
      [0, 0.5],
    ];
    outline.forEach(([x, y], i) => {
      expect(x).toBeCloseTo(expected[i][0], 9);
      expect(y).toBeCloseTo(expected[i][1], 9);
    });
  });

  it('gives a short arrow a head half its length, narrowed in proportion', () => {
    // 20 long is under 2.4 times the head width of 14: the head is 10 long and 14 x 10 / 16.8 wide.
    const outline = pairs(arrowGeometry([0, 0, 0, 20], 3, 1)!);
    const headWidth = (14 * 10) / 16.8;
    expect(outline[3]).toEqual([0, 20]);
    expect(outline[1][1]).toBeCloseTo(10, 9);
    expect(Math.abs(outline[2][0] - outline[4][0])).toBeCloseTo(headWidth, 9);
  });

  it('keeps its screen size at a display scale and takes a wide stroke for its head', () => {
    // At scale 0.5 every width doubles in image space; a stroke of 8 makes the head 3 strokes wide.
    const small = pairs(arrowGeometry([0, 0, 400, 0], 3, 0.5)!);
    expect(Math.abs(small[2][1] - small[4][1])).toBeCloseTo(28, 9);
    expect(Math.abs(small[0][1] - small[6][1])).toBeCloseTo(2, 9);
    const wide = pairs(arrowGeometry([0, 0, 400, 0], 8, 1)!);
    expect(Math.abs(wide[2][1] - wide[4][1])).toBeCloseTo(24, 9);
    expect(Math.abs(wide[0][1] - wide[6][1])).toBeCloseTo(1.6, 9);
    // An invalid scale counts as 1.
    expect(arrowGeometry([0, 0, 100, 0], 3, 0)).toEqual(arrowGeometry([0, 0, 100, 0], 3, 1));
  });
});

describe('export format', () => {
  it('reads the bytes of a base64 data URL and refuses other forms', () => {
    expect(dataUrlToBytes('data:image/png;base64,iVBORw==')).toEqual([0x89, 0x50, 0x4e, 0x47]);
    expect(() => dataUrlToBytes('data:image/png;base64')).toThrow('Invalid data URL: missing comma separator');
    expect(() => dataUrlToBytes('data:image/png,abc')).toThrow('Invalid data URL: expected base64 payload');
  });

  it('names the saved file after the local date and time', () => {
    expect(defaultSaveName(new Date(2026, 0, 5, 7, 8, 9))).toBe('annotated-image-20260105-070809.png');
  });
});
