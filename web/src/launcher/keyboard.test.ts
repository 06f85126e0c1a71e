import { describe, expect, it } from 'vitest';
import { decideKey, decideMenuKey, type KeyContext, type KeyInput } from './keyboard';
import { fittedImageSize, paletteGeometry, placeMenu } from './geometry';
import { menuEntries } from './menu';
import { imageItem, snippetItem, textItem } from '../testing/fakeBackend';
import type { Platform } from '../shell/platform';

const base: KeyContext = {
  pinned: false,
  largePreview: 'closed',
  selectedKind: 'text',
  inSearchField: true,
  hasTextSelection: false,
};

function key(combo: string, extra: Partial<KeyInput> = {}): KeyInput {
  // "Ctrl+Shift+Enter" style: modifiers then the key value.
  const parts = combo.split('+');
  const k = parts.pop()!;
  const input: KeyInput = {
    key: k === 'Space' ? ' ' : k,
    code: /^[1-9]$/.test(k) ? `Digit${k}` : k === 'Space' ? 'Space' : /^[a-z]$/i.test(k) ? `Key${k.toUpperCase()}` : k,
    ctrlKey: parts.includes('Ctrl'),
    metaKey: parts.includes('Meta'),
    altKey: parts.includes('Alt'),
    shiftKey: parts.includes('Shift'),
    ...extra,
  };
  return input;
}

type Row = [string, Partial<KeyContext>, string | null, boolean?, Partial<KeyInput>?];

// [keys, context, action (null: no row), default prevented, extra event fields]
const shared: Row[] = [
  ['ArrowDown', {}, 'move:1', true],
  ['ArrowUp', {}, 'move:-1', true],
  ['ArrowDown', {}, null, undefined, { keyCode: 229 }],
  ['ArrowLeft', {}, null],
  ['Enter', {}, 'paste:true:false', true],
  ['Shift+Enter', {}, 'paste:true:true', true],
  ['Enter', {}, null, undefined, { isComposing: true }],
  ['Shift+Space', {}, 'togglePreview', true],
  ['Shift+Space', { pinned: true }, 'none', true],
  ['Shift+Space', {}, 'none', false, { isComposing: true }],
  ['Shift+Space', {}, 'togglePreview', true, { keyCode: 229 }],
  ['PageDown', {}, 'page:1', true],
  ['PageUp', { pinned: true }, null],
  ['Delete', {}, 'delete', true],
  ['Delete', { pinned: true }, 'removeFromShelf', true],
  ['Backspace', {}, null],
  ['Escape', {}, 'hide', true],
  ['Escape', { largePreview: 'open' }, 'closePreview', true],
  ['Escape', { pinned: true, largePreview: 'open' }, 'release', true],
  ['e', { selectedKind: 'image' }, 'annotate:false', true],
  ['E', { selectedKind: 'image' }, 'annotate:false', true],
  ['e', { selectedKind: 'text' }, 'none', false],
  ['e', { selectedKind: 'snippet' }, 'none', false],
  ['e', { selectedKind: 'snippet', largePreview: 'open' }, 'editSnippet', true],
  ['e', { selectedKind: 'image', pinned: true }, 'none', false],
  ['e', { selectedKind: 'image' }, 'none', false, { keyCode: 229 }],
  ['Ctrl+Alt+3', { pinned: true }, 'pinnedPaste:2', true],
  ['Ctrl+Alt+3', {}, null],
  ['Ctrl+Alt+Shift+3', { pinned: true }, null],
];

function describeAction(decision: ReturnType<typeof decideKey>): string | null {
  if (!decision) return null;
  const a = decision.action as Record<string, unknown>;
  const rest = Object.entries(a)
    .filter(([k]) => k !== 'type')
    .map(([, v]) => String(v));
  return [a.type, ...rest].join(':');
}

describe.each<[Platform, string]>([
  ['other', 'Ctrl'],
  ['mac', 'Meta'],
])('keyboard map on %s', (platform, mod) => {
  const own: Row[] = [
    [`${mod}+,`, {}, 'openSettings', true],
    [`${mod}+d`, {}, 'togglePinning', true],
    [`${mod}+Shift+D`, {}, null],
    [`${mod}+c`, {}, 'copy', true],
    [`${mod}+c`, { inSearchField: false, hasTextSelection: true }, 'none', false],
    [`${mod}+c`, { inSearchField: true, hasTextSelection: true }, 'copy', true],
    [`${mod}+s`, { selectedKind: 'image' }, 'annotate:true', true],
    [`${mod}+s`, { selectedKind: 'image', pinned: true }, 'none', false],
    [`${mod}+s`, { selectedKind: 'text' }, 'none', false],
    [`${mod}+ArrowRight`, {}, 'filter:1', true],
    [`${mod}+ArrowLeft`, {}, 'filter:-1', true],
    [`${mod}+Enter`, {}, 'paste:false:false', true],
    [`${mod}+Shift+Enter`, {}, 'paste:false:true', true],
    [`${mod}+p`, {}, 'togglePin', true],
  ];
  it.each([...shared, ...own])('%s with %j', (combo, ctx, expected, prevented, extra) => {
    const decision = decideKey(key(combo, extra), { ...base, ...ctx }, platform);
    expect(describeAction(decision)).toBe(expected);
    if (expected !== null) expect(decision!.preventDefault).toBe(prevented ?? true);
  });

  it('does not take the other platform modifier as Mod', () => {
    const other = mod === 'Ctrl' ? 'Meta' : 'Ctrl';
    expect(decideKey(key(`${other}+Enter`), base, platform)?.action).toEqual({ type: 'paste', paste: true, plain: false });
    expect(decideKey(key(`${other}+p`), base, platform)).toBeNull();
  });
});

describe('menu keys', () => {
  it.each([
    ['ArrowDown', {}, 'next', true],
    ['ArrowUp', {}, 'previous', true],
    ['Home', {}, 'first', true],
    ['End', {}, 'last', true],
    ['Enter', {}, 'run', true],
    ['Escape', {}, 'close', true],
    ['Tab', {}, 'close', true],
    ['x', {}, 'none', true],
    ['ArrowDown', { altKey: true }, 'none', false],
  ])('%s', (k, extra, action, prevent) => {
    expect(decideMenuKey(key(k, extra))).toEqual({ kind: 'stop', preventDefault: prevent, action });
  });

  it('lets keys through while composing', () => {
    expect(decideMenuKey(key('ArrowDown', { isComposing: true }))).toEqual({ kind: 'pass' });
  });

  it('offers entries by kind', () => {
    const actions = (item: Parameters<typeof menuEntries>[0]) => menuEntries(item).map((e) => e.action);
    expect(actions(imageItem())).toEqual(['paste', 'copy', 'expand', 'annotate', 'saveAs', 'togglePin', 'delete']);
    expect(actions(textItem('x'))).toEqual(['paste', 'pastePlain', 'copy', 'expand', 'togglePin', 'delete']);
    expect(actions(snippetItem('t', 'c'))).toEqual(['paste', 'copy', 'expand', 'edit', 'togglePin', 'delete']);
    expect(menuEntries(textItem('x', { isPinned: true })).find((e) => e.action === 'togglePin')?.label).toBe(
      'launcher.preview.unpin',
    );
    expect(menuEntries(textItem('x')).filter((e) => e.separatorBefore).map((e) => e.action)).toEqual(['expand', 'togglePin']);
  });
});

describe('geometry', () => {
  it.each([
    [1200, 800, false, { left: 170, top: 104, width: 860, height: 540 }],
    [1200, 800, true, { left: 170, top: 104, width: 340, height: 640 }],
    [300, 800, true, { left: 0, top: 0, width: 300, height: 800 }],
    [340, 500, true, { left: 0, top: 0, width: 340, height: 500 }],
    [700, 400, false, { left: 0, top: 0, width: 700, height: 400 }],
    [1200, 700, true, { left: 170, top: 64, width: 340, height: 636 }],
  ])('%d x %d pinned %s', (W, H, pinned, box) => {
    expect(paletteGeometry(W, H, pinned)).toEqual(box);
  });

  it.each([
    [100, 100, { left: 100, top: 100 }],
    [1150, 100, { left: 934, top: 100 }],
    [100, 780, { left: 100, top: 580 }],
    [2, 3, { left: 8, top: 8 }],
  ])('menu for a pointer at %d,%d', (x, y, place) => {
    expect(placeMenu(x, y, 216, 200, 1200, 800)).toEqual(place);
  });

  it('fits images without enlarging them', () => {
    const s = Math.min(1, 472 / 4000, 348 / 3000);
    expect(fittedImageSize('pane', 4000, 3000, 1200, 800)).toEqual({ width: Math.floor(4000 * s), height: Math.floor(3000 * s) });
    expect(fittedImageSize('pane', 10, 10, 1200, 800)).toEqual({ width: 10, height: 10 });
    expect(fittedImageSize('large', 0, 50, 1200, 800)).toEqual({ width: 0, height: 0 });
    const l = Math.min(1, (1168 - 40) / 3000, (768 - 124) / 3000);
    expect(fittedImageSize('large', 3000, 3000, 1200, 800)).toEqual({ width: Math.floor(3000 * l), height: Math.floor(3000 * l) });
  });
});
