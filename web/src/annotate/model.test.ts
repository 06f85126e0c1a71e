import { describe, expect, it } from 'vitest';
import { annotateKeyAction, type KeyInput } from './keys';
import {
  buildShape,
  commitHistory,
  mosaicBlock,
  emptyHistory,
  redoHistory,
  restyle,
  undoHistory,
  type Annotation,
  type History,
  type Style,
} from './model';

const style: Style = { color: '#ff2d55', strokeWidth: 3, fontSize: 16 };
const rect = (id: string, x = 0): Annotation => ({ id, kind: 'rect', x, y: 0, width: 10, height: 10, color: '#ff2d55', strokeWidth: 3 });

describe('building a shape from a drag', () => {
  it.each([
    ['arrow', { x: 1.4, y: 2.6 }, { x: 10, y: 20 }, { kind: 'arrow', points: [1, 3, 10, 20] }],
    ['rect', { x: 30, y: 40 }, { x: 10.4, y: 20.6 }, { kind: 'rect', x: 10, y: 21, width: 20, height: 19 }],
    ['ellipse', { x: 0, y: 0 }, { x: 5, y: 6 }, { kind: 'ellipse', x: 0, y: 0, width: 5, height: 6 }],
    ['redaction', { x: 0, y: 0 }, { x: 50, y: 60 }, { kind: 'redaction', mode: 'pixelate', intensity: 14, width: 50 }],
  ] as const)('%s', (tool, start, end, expected) => {
    expect(buildShape(tool, start, end, style, 1, 'id')).toMatchObject(expected);
  });

  it.each([
    ['arrow', { x: 4.2, y: 4 }, { x: 3.9, y: 4.1 }],
    ['rect', { x: 0, y: 0 }, { x: 0, y: 30 }],
    ['ellipse', { x: 0, y: 0 }, { x: 30, y: 0.4 }],
    ['redaction', { x: 7, y: 7 }, { x: 7, y: 7 }],
    ['text', { x: 0, y: 0 }, { x: 30, y: 30 }],
    ['select', { x: 0, y: 0 }, { x: 30, y: 30 }],
  ] as const)('%s without extent makes nothing', (tool, start, end) => {
    expect(buildShape(tool, start, end, style, 1, 'id')).toBeNull();
  });
});

describe('the mosaic block', () => {
  it.each([
    [1, 14],
    [2, 14], // never below 14 image pixels, however far the picture is enlarged
    [0.5, 28],
    [980 / 3840, 55],
    [0.1, 140],
    [0, 14],
    [Number.NaN, 14],
  ])('at scale %f is %i image pixels', (scale, block) => {
    expect(mosaicBlock(scale)).toBe(block);
  });

  it('is at least 14 pixels on screen at every scale', () => {
    for (let scale = 0.05; scale <= 3; scale += 0.0137) {
      expect(mosaicBlock(scale) * scale).toBeGreaterThanOrEqual(14 - 1e-9);
      expect(mosaicBlock(scale)).toBeGreaterThanOrEqual(14);
    }
  });

  it('is taken from the scale a mosaic is drawn at', () => {
    const at = (scale: number) => buildShape('redaction', { x: 0, y: 0 }, { x: 900, y: 900 }, style, scale, 'm');
    expect(at(0.25)).toMatchObject({ intensity: 56 });
    expect(at(1)).toMatchObject({ intensity: 14 });
  });
});

describe('restyling', () => {
  it('changes what each kind has and leaves mosaics as they are', () => {
    const mosaic = buildShape('redaction', { x: 0, y: 0 }, { x: 9, y: 9 }, style, 1, 'm')!;
    expect(restyle(mosaic, { color: '#ffffff', strokeWidth: 8 })).toBe(mosaic);
    const text: Annotation = { id: 't', kind: 'text', x: 0, y: 0, text: 'a', color: '#111111', fontSize: 16, fontFamily: 'x' };
    expect(restyle(text, { color: '#ffffff', strokeWidth: 8, fontSize: 40 })).toEqual({ ...text, color: '#ffffff', fontSize: 40 });
    expect(restyle(rect('r'), { strokeWidth: 8, fontSize: 40 })).toEqual({ ...rect('r'), strokeWidth: 8 });
  });
});

describe('history', () => {
  it('keeps fifty undo steps and drops the oldest', () => {
    let h: History = emptyHistory();
    for (let i = 1; i <= 51; i++) h = commitHistory(h, [rect(`r${i}`)]);
    expect(h.past).toHaveLength(50);
    let undone = 0;
    while (h.past.length > 0) {
      h = undoHistory(h);
      undone += 1;
    }
    expect(undone).toBe(50);
    // The empty start is gone; the oldest reachable state is the first commit.
    expect(h.present.map((a) => a.id)).toEqual(['r1']);
    expect(h.future).toHaveLength(50);
  });

  it('ignores a commit of an equal list and clears the future on a real one', () => {
    let h = commitHistory(emptyHistory(), [rect('a')]);
    expect(commitHistory(h, [rect('a')])).toBe(h);
    h = commitHistory(h, [rect('a'), rect('b')]);
    h = undoHistory(h);
    expect(h.present.map((a) => a.id)).toEqual(['a']);
    expect(h.future).toHaveLength(1);
    h = redoHistory(h);
    expect(h.present.map((a) => a.id)).toEqual(['a', 'b']);
    h = undoHistory(h);
    h = commitHistory(h, [rect('a', 5)]);
    expect(h.future).toEqual([]);
    expect(redoHistory(h)).toBe(h);
    expect(undoHistory(emptyHistory())).toEqual(emptyHistory());
  });
});

describe('keys', () => {
  const key = (k: string, extra: Partial<KeyInput> = {}): KeyInput => ({
    key: k,
    shiftKey: false,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    inField: false,
    ...extra,
  });

  it.each([
    [key('Escape'), true, { type: 'deselect' }],
    [key('Escape'), false, { type: 'hide' }],
    [key('Escape', { inField: true }), true, null],
    [key('Enter', { ctrlKey: true }), false, { type: 'export', action: 'copyPaste' }],
    [key('Enter', { ctrlKey: true, inField: true }), false, null],
    [key('Delete'), true, { type: 'delete' }],
    [key('Backspace'), true, { type: 'delete' }],
    [key('Backspace', { inField: true }), true, null],
    [key('c', { ctrlKey: true }), false, { type: 'export', action: 'copy' }],
    [key('C', { ctrlKey: true, shiftKey: true }), false, null],
    [key('s', { ctrlKey: true }), false, { type: 'export', action: 'save' }],
    [key('R'), false, { type: 'tool', tool: 'rect' }],
    [key('o'), false, { type: 'tool', tool: 'ellipse' }],
    [key('m'), false, { type: 'tool', tool: 'redaction' }],
    [key('t'), false, { type: 'tool', tool: 'text' }],
    [key('a', { altKey: true }), false, null],
    [key('a', { metaKey: true }), false, null],
    [key('z', { ctrlKey: true }), false, { type: 'undo' }],
    [key('Z', { ctrlKey: true, shiftKey: true }), false, { type: 'redo' }],
    [key('y', { ctrlKey: true }), false, { type: 'redo' }],
    [key('z', { metaKey: true }), false, null],
    [key('x'), false, null],
  ])('%o with selection %s', (input, hasSelection, expected) => {
    expect(annotateKeyAction(input, hasSelection, 'other')).toEqual(expected);
  });

  it('uses Command as the primary key on a Mac', () => {
    expect(annotateKeyAction(key('z', { metaKey: true }), false, 'mac')).toEqual({ type: 'undo' });
    expect(annotateKeyAction(key('z', { ctrlKey: true }), false, 'mac')).toBeNull();
  });
});
