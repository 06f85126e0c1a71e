import type { LauncherItemDto } from '../shell/types';
import type { MessageKey } from '../shell/texts';

export type MenuAction =
  | 'paste'
  | 'pastePlain'
  | 'copy'
  | 'expand'
  | 'annotate'
  | 'saveAs'
  | 'edit'
  | 'togglePin'
  | 'delete';

export interface MenuEntry {
  action: MenuAction;
  label: MessageKey;
  keys: string;
  separatorBefore: boolean;
  danger: boolean;
}

/** The row menu's entries for an item, in order. */
export function menuEntries(item: LauncherItemDto): MenuEntry[] {
  const entry = (action: MenuAction, label: MessageKey, keys: string, separatorBefore = false, danger = false): MenuEntry => ({
    action,
    label,
    keys,
    separatorBefore,
    danger,
  });
  const entries: MenuEntry[] = [entry('paste', 'launcher.hints.paste', 'Enter')];
  if (item.kind === 'text') entries.push(entry('pastePlain', 'launcher.menu.pastePlain', 'Shift+Enter'));
  entries.push(entry('copy', 'launcher.preview.copy', 'Mod+Enter'));
  entries.push(entry('expand', 'launcher.hint.preview', 'Shift+Space', true));
  if (item.kind === 'image') {
    entries.push(entry('annotate', 'launcher.preview.annotate', 'E'));
    entries.push(entry('saveAs', 'launcher.menu.saveAs', 'Mod+S'));
  }
  if (item.kind === 'snippet') entries.push(entry('edit', 'launcher.preview.edit', 'E'));
  entries.push(entry('togglePin', item.isPinned ? 'launcher.preview.unpin' : 'launcher.preview.pin', 'Mod+P', true));
  entries.push(entry('delete', 'launcher.preview.delete', 'Del', false, true));
  return entries;
}
