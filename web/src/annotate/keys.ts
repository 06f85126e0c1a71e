// The editor's window-wide keys, as a decision from the key event alone.
import { hasPrimaryModifier, type Platform } from '../shell/platform';
import type { ExportAction } from './exportFormat';
import type { Tool } from './model';

export type KeyAction =
  | { type: 'deselect' }
  | { type: 'hide' }
  | { type: 'export'; action: ExportAction }
  | { type: 'delete' }
  | { type: 'tool'; tool: Tool }
  | { type: 'undo' }
  | { type: 'redo' };

export interface KeyInput {
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  /** The key's target is an input, text area or select. */
  inField: boolean;
}

const TOOL_KEYS: Record<string, Tool> = { a: 'arrow', r: 'rect', o: 'ellipse', m: 'redaction', t: 'text' };

/**
 * What a key does: null when nothing (its default then proceeds), 'none' when
 * it is taken without an action.
 */
export function annotateKeyAction(e: KeyInput, hasSelection: boolean, platform: Platform): KeyAction | 'none' | null {
  const primary = hasPrimaryModifier(e, platform);
  const lower = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  if (e.key === 'Escape') {
    if (e.inField) return null;
    return hasSelection ? { type: 'deselect' } : { type: 'hide' };
  }
  if (e.inField) return null;
  if (primary && e.key === 'Enter') return { type: 'export', action: 'copyPaste' };
  if (e.key === 'Delete' || e.key === 'Backspace') return hasSelection ? { type: 'delete' } : 'none';
  if (primary && !e.shiftKey && lower === 'c') return { type: 'export', action: 'copy' };
  if (primary && !e.shiftKey && lower === 's') return { type: 'export', action: 'save' };
  if (!e.ctrlKey && !e.metaKey && !e.altKey && TOOL_KEYS[lower]) return { type: 'tool', tool: TOOL_KEYS[lower] };
  if (primary && !e.shiftKey && lower === 'z') return { type: 'undo' };
  if (primary && (lower === 'y' || (e.shiftKey && lower === 'z'))) return { type: 'redo' };
  return null;
}
