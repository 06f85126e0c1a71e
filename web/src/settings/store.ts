// The settings window's state and everything that changes it, in one place:
// the section shown, the saved settings and the draft, the start-at-login
// status, the save, reset and clear flows with their confirmations and
// errors, the item counts, and the backend's commands and events.
//
// Actions go in through `dispatch`, the state comes out of `getState`, and
// `subscribe` tells when it changed. The store touches no page: whether the
// page is hidden it asks of its host.

import { errorText } from '../shell/bridge';
import { subscribe as subscribeEvent, type Listen } from '../shell/events';
import type { ShownText } from '../shell/i18n';
import type { AppConfigDto, LauncherMode } from '../shell/types';
import type { ViewStore } from '../shell/useStore';
import { createChanges, liveness, type Handlers } from '../shell/viewStore';
import type { AutostartStatusDto, HotkeyValidationStatus, SettingsApi, SettingsSavePreview } from './api';

export type SectionId = 'general' | 'shortcuts' | 'history' | 'privacy' | 'data' | 'about';

export interface Counts {
  history: number;
  snippets: number;
}

export interface SettingsState {
  section: SectionId;
  /** The settings in force, as last loaded, saved or reset. */
  saved: AppConfigDto | null;
  /** The settings as edited; null until they are loaded. */
  draft: AppConfigDto | null;
  autostartStatus: AutostartStatusDto | null;
  /** The refusal of the launch hotkey shown under its field (see `hotkeyStatusMessage`). */
  hotkeyStatus: Exclude<HotkeyValidationStatus, { kind: 'valid' }> | null;
  /** The backend's own text: the window shows it in place of the settings. */
  loadError: string | null;
  saveError: ShownText | null;
  resetError: ShownText | null;
  saving: boolean;
  resetting: boolean;
  clearing: boolean;
  /** A save waiting for the user to allow the deletions it makes. */
  pendingDelete: SettingsSavePreview | null;
  /** How many history items and snippets there are; null until first read. */
  counts: Counts | null;
  /** A clear waiting for the user's confirmation. */
  pendingClear: { mode: LauncherMode; count: number } | null;
  /** The excluded-app field's text. */
  appInput: string;
}

/** The draft differs from the settings in force. */
export function isDirty(state: SettingsState): boolean {
  return state.saved !== null && JSON.stringify(state.saved) !== JSON.stringify(state.draft);
}

/** The name kept for an excluded application: the last part of a path, trimmed. */
export function excludedAppName(input: string): string {
  const cut = Math.max(input.lastIndexOf('/'), input.lastIndexOf('\\'));
  return (cut >= 0 ? input.slice(cut + 1) : input).trim();
}

/** The list after adding a typed name: unchanged for a blank name or one already there (case ignored). */
export function addExcludedApp(list: string[], input: string): string[] {
  const name = excludedAppName(input);
  if (name === '') return list;
  const lower = name.toLowerCase();
  return list.some((entry) => entry.toLowerCase() === lower) ? list : [...list, name];
}

const BLOCKED_AUTOSTART = new Set(['notPackaged', 'blockedByUser', 'blockedByPolicy', 'failed']);

/** What the store needs of the page around it. */
export interface SettingsHost {
  /** The page itself is hidden. */
  pageHidden(): boolean;
}

export interface SettingsStoreOptions {
  api: SettingsApi;
  host: SettingsHost;
  listen?: Listen;
}

export type SettingsAction =
  | { type: 'section'; section: SectionId }
  | { type: 'patch'; patch: Partial<AppConfigDto> }
  | { type: 'appInput'; value: string }
  | { type: 'addApp' }
  | { type: 'removeApp'; app: string }
  | { type: 'save' }
  | { type: 'confirmDelete' }
  | { type: 'cancelDelete' }
  | { type: 'reset' }
  | { type: 'askClear'; mode: LauncherMode }
  | { type: 'confirmClear' }
  | { type: 'cancelClear' }
  | { type: 'hide' }
  | { type: 'escape' }
  | { type: 'beginDrag' }
  /** The page became visible: the window is shown. */
  | { type: 'shown' }
  | { type: 'listUpdated' };

/** Its `start` loads the settings, the status and the counts and hears the backend's events. */
export type SettingsStore = ViewStore<SettingsState, SettingsAction>;

const noop = () => undefined;

export function createSettingsStore(options: SettingsStoreOptions): SettingsStore {
  const { api, host, listen } = options;
  const changes = createChanges();

  let state: SettingsState = {
    section: 'general',
    saved: null,
    draft: null,
    autostartStatus: null,
    hotkeyStatus: null,
    loadError: null,
    saveError: null,
    resetError: null,
    saving: false,
    resetting: false,
    clearing: false,
    pendingDelete: null,
    counts: null,
    pendingClear: null,
    appInput: '',
  };

  function set(patch: Partial<SettingsState>) {
    state = { ...state, ...patch };
    changes.changed();
  }

  // ---- liveness: answers that come after the stop are dropped ----
  const life = liveness();
  const alive = life.alive;

  // ---- loading and the counts ----
  function load() {
    const live = alive();
    api.getSettings().then(
      (settings) => live() && set({ saved: settings, draft: settings }),
      (error) => live() && set({ loadError: errorText(error) }),
    );
    api.getAutostartStatus().then((status) => live() && set({ autostartStatus: status }), noop);
  }

  // The counts follow the data: read when the page loads, each time the window
  // is shown, and after every change of history or snippets while it is open.
  // Only the latest read is applied; a failed one leaves the counts as they were.
  let countRead = 0;
  function readCounts() {
    const read = ++countRead;
    const live = alive();
    Promise.all([api.countItems('history'), api.countItems('snippets')]).then(([history, snippets]) => {
      if (live() && read === countRead) set({ counts: { history, snippets } });
    }, noop);
  }

  // ---- the draft ----
  function patchDraft(patch: Partial<AppConfigDto>) {
    set({ draft: state.draft ? { ...state.draft, ...patch } : state.draft, hotkeyStatus: null, saveError: null, resetError: null });
  }

  function addApp() {
    const list = state.draft?.excludedApps;
    if (list) {
      const next = addExcludedApp(list, state.appInput);
      if (next !== list) patchDraft({ excludedApps: next });
    }
    set({ appInput: '' });
  }

  function hide() {
    api.hideSettingsWindow().catch(noop);
  }

  // ---- saving ----
  /** Shows a rejected hotkey on its section; false for one that is fine. */
  function rejectHotkey(status: HotkeyValidationStatus | undefined): boolean {
    if (!status || status.kind === 'valid') return false;
    set({ hotkeyStatus: status, section: 'shortcuts' });
    return true;
  }

  /** Holds the save for the user's confirmation when it would delete items. */
  function asksToDelete(preview: SettingsSavePreview | undefined): boolean {
    if (!(preview?.requiresConfirmation && preview.deleteItemCount > 0)) return false;
    set({ pendingDelete: preview });
    return true;
  }

  /** Saves the draft: the preview first, unless the user already allowed the deletions. */
  async function save(confirmed: boolean) {
    const input = state.draft;
    if (!input) return;
    const live = alive();
    set({ saving: true, hotkeyStatus: null, saveError: null });
    try {
      if (!confirmed) {
        const preview = await api.previewSettingsSave(input);
        if (!live() || rejectHotkey(preview.hotkeyStatus) || asksToDelete(preview)) return;
      }
      const result = await api.saveSettings(input, confirmed);
      if (!live() || rejectHotkey(result.preview?.hotkeyStatus)) return;
      // Copies that arrived after the preview can make an unconfirmed save
      // delete items after all; the backend then saved nothing, so ask first.
      if (!confirmed && asksToDelete(result.preview)) return;
      set({ saved: result.config, draft: result.config, pendingDelete: null, autostartStatus: result.autostartStatus });
      // Start at login refused: the window stays open on its warning.
      if (result.config.autostartEnabled && BLOCKED_AUTOSTART.has(result.autostartStatus?.kind)) {
        set({ section: 'general' });
        return;
      }
      await api.hideSettingsWindow();
    } catch (error) {
      if (live()) set({ saveError: { key: 'settings.error.save', values: { message: errorText(error) } } });
    } finally {
      if (live()) set({ saving: false });
    }
  }

  async function reset() {
    const live = alive();
    set({ resetting: true });
    try {
      const defaults = await api.resetSettingsToDefaults();
      if (!live()) return;
      set({ saved: defaults, draft: defaults, pendingDelete: null, hotkeyStatus: null, resetError: null });
    } catch (error) {
      if (live()) set({ resetError: { key: 'settings.error.reset', values: { message: errorText(error) } } });
    } finally {
      if (live()) set({ resetting: false });
    }
  }

  // ---- clearing ----
  function askClear(mode: LauncherMode) {
    const count = state.counts?.[mode] ?? 0;
    if (count > 0) set({ pendingClear: { mode, count } });
  }

  async function confirmClear() {
    if (!state.pendingClear) return;
    const { mode } = state.pendingClear;
    const live = alive();
    set({ clearing: true });
    try {
      await api.clearItems(mode);
      if (!live()) return;
      set({ counts: state.counts ? { ...state.counts, [mode]: 0 } : state.counts, pendingClear: null });
    } catch {
      // The dialog stays open; nothing else changes.
    } finally {
      if (live()) set({ clearing: false });
    }
  }

  // ---- the dispatcher ----
  const handlers: Handlers<SettingsAction> = {
    section: ({ section }) => set({ section }),
    patch: ({ patch }) => patchDraft(patch),
    appInput: ({ value }) => set({ appInput: value }),
    addApp: () => addApp(),
    removeApp: ({ app }) => state.draft && patchDraft({ excludedApps: state.draft.excludedApps.filter((entry) => entry !== app) }),
    save: () => void save(false),
    confirmDelete: () => void save(true),
    cancelDelete: () => set({ pendingDelete: null }),
    reset: () => void reset(),
    askClear: ({ mode }) => askClear(mode),
    confirmClear: () => void confirmClear(),
    cancelClear: () => set({ pendingClear: null }),
    hide: () => hide(),
    // Escape closes the open confirmation first, and hides the window only when none is open.
    escape: () => {
      if (state.pendingDelete) set({ pendingDelete: null });
      else if (state.pendingClear) set({ pendingClear: null });
      else hide();
    },
    beginDrag: () => api.beginWindowDrag().catch(noop),
    shown: () => readCounts(),
    listUpdated: () => {
      if (!host.pageHidden()) readCounts();
    },
  };

  const dispatch = changes.dispatcher(handlers);

  function start(): () => void {
    life.start();
    load();
    readCounts();
    const stops = ['history_updated', 'snippets_updated'].map((event) =>
      subscribeEvent(event, () => dispatch({ type: 'listUpdated' }), listen),
    );
    return () => {
      life.stop();
      for (const stop of stops) stop();
    };
  }

  return {
    getState: () => state,
    subscribe: changes.subscribe,
    dispatch,
    start,
  };
}
