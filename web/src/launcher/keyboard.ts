// The launcher's keyboard map: the first row that matches a key press decides
// what happens and whether the key's default is prevented.

import { hasPrimaryModifier, isImeComposing, type Platform } from '../shell/platform';

export interface KeyInput {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  isComposing?: boolean;
  keyCode?: number;
}

export interface KeyContext {
  pinned: boolean;
  largePreview: 'closed' | 'open' | 'closing';
  selectedKind: 'text' | 'image' | 'snippet' | null;
  /** The key's target is the search field. */
  inSearchField: boolean;
  /** The page holds a non-empty text selection. */
  hasTextSelection: boolean;
}

export type KeyAction =
  | { type: 'openSettings' }
  | { type: 'pinnedPaste'; row: number }
  | { type: 'togglePinning' }
  | { type: 'copy' }
  | { type: 'annotate'; save: boolean }
  | { type: 'editSnippet' }
  | { type: 'move'; delta: -1 | 1 }
  | { type: 'filter'; delta: -1 | 1 }
  | { type: 'togglePreview' }
  | { type: 'page'; direction: -1 | 1 }
  | { type: 'paste'; paste: boolean; plain: boolean }
  | { type: 'togglePin' }
  | { type: 'delete' }
  | { type: 'removeFromShelf' }
  | { type: 'release' }
  | { type: 'closePreview' }
  | { type: 'hide' }
  | { type: 'none' };

export interface KeyDecision {
  action: KeyAction;
  preventDefault: boolean;
}

const act = (action: KeyAction): KeyDecision => ({ action, preventDefault: true });
const pass: KeyDecision = { action: { type: 'none' }, preventDefault: false };
const swallow: KeyDecision = { action: { type: 'none' }, preventDefault: true };

function letter(input: KeyInput, l: string): boolean {
  return input.key.toLowerCase() === l;
}

/** Decides a key press that reached the launcher's root; null when no row matches. */
export function decideKey(input: KeyInput, ctx: KeyContext, platform: Platform): KeyDecision | null {
  const mod = hasPrimaryModifier(input, platform);
  const composing = isImeComposing(input);
  const digit = /^Digit([1-9])$/.exec(input.code);

  if (mod && input.key === ',') return act({ type: 'openSettings' });
  if (digit && input.ctrlKey && input.altKey && !input.metaKey && !input.shiftKey && ctx.pinned) {
    return act({ type: 'pinnedPaste', row: Number(digit[1]) - 1 });
  }
  if (mod && letter(input, 'd') && !input.altKey && !input.shiftKey) return act({ type: 'togglePinning' });
  if (mod && letter(input, 'c')) {
    if (!ctx.inSearchField && ctx.hasTextSelection) return pass;
    return act({ type: 'copy' });
  }
  if (mod && letter(input, 's')) {
    if (ctx.selectedKind === 'image' && !ctx.pinned) return act({ type: 'annotate', save: true });
    return pass;
  }
  if (letter(input, 'e') && !input.ctrlKey && !input.metaKey && !input.altKey) {
    if (composing || ctx.pinned) return pass;
    if (ctx.selectedKind === 'image') return act({ type: 'annotate', save: false });
    if (ctx.selectedKind === 'snippet' && ctx.largePreview === 'open') return act({ type: 'editSnippet' });
    return pass;
  }
  if ((input.key === 'ArrowUp' || input.key === 'ArrowDown') && !composing) {
    return act({ type: 'move', delta: input.key === 'ArrowUp' ? -1 : 1 });
  }
  if ((input.key === 'ArrowLeft' || input.key === 'ArrowRight') && mod && !composing) {
    return act({ type: 'filter', delta: input.key === 'ArrowLeft' ? -1 : 1 });
  }
  if ((input.key === ' ' || input.code === 'Space') && input.shiftKey && !input.ctrlKey && !input.altKey && !input.metaKey) {
    if (input.isComposing) return pass;
    return ctx.pinned ? swallow : act({ type: 'togglePreview' });
  }
  if ((input.key === 'PageDown' || input.key === 'PageUp') && !ctx.pinned) {
    return act({ type: 'page', direction: input.key === 'PageDown' ? 1 : -1 });
  }
  if (input.key === 'Enter' && !composing) {
    return act({ type: 'paste', paste: !mod, plain: input.shiftKey });
  }
  if (mod && letter(input, 'p')) return act({ type: 'togglePin' });
  if (input.key === 'Delete') return act({ type: ctx.pinned ? 'removeFromShelf' : 'delete' });
  if (input.key === 'Escape') {
    if (ctx.pinned) return act({ type: 'release' });
    if (ctx.largePreview === 'open') return act({ type: 'closePreview' });
    return act({ type: 'hide' });
  }
  return null;
}

export type MenuKeyDecision =
  | { kind: 'pass' }
  | { kind: 'stop'; preventDefault: boolean; action: 'next' | 'previous' | 'first' | 'last' | 'run' | 'close' | 'none' };

/** Keys while the row menu is open, seen before the search field and the keyboard map. */
export function decideMenuKey(input: KeyInput): MenuKeyDecision {
  if (isImeComposing(input)) return { kind: 'pass' };
  if (input.altKey) return { kind: 'stop', preventDefault: false, action: 'none' };
  const action =
    input.key === 'ArrowDown'
      ? 'next'
      : input.key === 'ArrowUp'
        ? 'previous'
        : input.key === 'Home'
          ? 'first'
          : input.key === 'End'
            ? 'last'
            : input.key === 'Enter'
              ? 'run'
              : input.key === 'Escape' || input.key === 'Tab'
                ? 'close'
                : 'none';
  return { kind: 'stop', preventDefault: true, action };
}
