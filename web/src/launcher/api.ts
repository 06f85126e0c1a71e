// The launcher's commands, each with the arguments the backend reads.
import { invoke, type Call } from '../shell/bridge';
import type {
  HistoryKindFilter,
  LauncherItemDto,
  LauncherMode,
  PinnedPasteOutcome,
  PinnedPasteSource,
  RecoveryNotice,
  SnippetFormInput,
} from '../shell/types';

/**
 * What the launcher asks of the backend. Answers the store reads with care
 * (a list, a yes) come as `unknown`: it checks their shape itself.
 */
export interface LauncherApi {
  searchItems(mode: LauncherMode, query: string, kindFilter: HistoryKindFilter): Promise<unknown>;
  getRecoveryNotice(): Promise<RecoveryNotice | null>;
  pastePermissionNeeded(): Promise<unknown>;
  pasteItem(mode: LauncherMode, id: string, paste: boolean, asPlainText: boolean): Promise<unknown>;
  pastePinnedItem(mode: LauncherMode, id: string, asPlainText: boolean, source: PinnedPasteSource): Promise<PinnedPasteOutcome>;
  setItemPinned(mode: LauncherMode, id: string, pinned: boolean): Promise<unknown>;
  deleteItem(mode: LauncherMode, id: string): Promise<unknown>;
  createSnippet(input: SnippetFormInput): Promise<LauncherItemDto>;
  updateSnippet(id: string, input: SnippetFormInput): Promise<unknown>;
  deleteSnippet(id: string): Promise<unknown>;
  openAnnotateWindow(id: string, save: boolean): Promise<unknown>;
  setLauncherPinned(pinned: boolean): Promise<unknown>;
  activatePinnedLauncher(): Promise<unknown>;
  releasePinnedLauncher(): Promise<unknown>;
  beginShelfDrag(): Promise<unknown>;
  hideLauncher(): Promise<unknown>;
  openSettingsWindow(): Promise<unknown>;
  openAccessibilitySettings(): Promise<unknown>;
}

/** The launcher's commands, sent through `call`. */
export function launcherCommands(call: Call = invoke): LauncherApi {
  return {
    searchItems: (mode, query, kindFilter) => call('search_items', { mode, query, kindFilter }),
    getRecoveryNotice: () => call('get_recovery_notice'),
    pastePermissionNeeded: () => call('paste_permission_needed'),
    pasteItem: (mode, id, paste, asPlainText) => call('paste_item', { mode, id, paste, asPlainText }),
    pastePinnedItem: (mode, id, asPlainText, source) => call('paste_pinned_item', { mode, id, asPlainText, source }),
    setItemPinned: (mode, id, pinned) => call('set_item_pinned', { mode, id, pinned }),
    deleteItem: (mode, id) => call('delete_item', { mode, id }),
    createSnippet: (input) => call('create_snippet', { input }),
    updateSnippet: (id, input) => call('update_snippet', { id, input }),
    deleteSnippet: (id) => call('delete_snippet', { id }),
    openAnnotateWindow: (id, save) => call('open_annotate_window', save ? { id, action: 'save' } : { id }),
    setLauncherPinned: (pinned) => call('set_launcher_pinned', { pinned }),
    activatePinnedLauncher: () => call('activate_pinned_launcher'),
    releasePinnedLauncher: () => call('release_pinned_launcher'),
    beginShelfDrag: () => call('begin_launcher_shelf_drag'),
    hideLauncher: () => call('hide_launcher'),
    openSettingsWindow: () => call('open_settings_window'),
    openAccessibilitySettings: () => call('open_accessibility_settings'),
  };
}

export const launcherApi: LauncherApi = launcherCommands();
