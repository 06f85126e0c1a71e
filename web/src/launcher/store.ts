// The launcher's state and everything that changes it, in one place: the
// lists and the selection, mode, filter and query, the shelf, the previews,
// the row menu, the toast and the deferred copy, the notices, the backend's
// commands and events. The snippet dialog (snippetDialogFlow.ts) and the
// show-and-hide cycle's rules (showCycle.ts) have files of their own; the
// store applies them.
//
// Actions go in through `dispatch`, the state comes out of `getState`, and
// `subscribe` tells when it changed. The store touches no page: the little it
// needs of one (focus, scrolling, frames) it asks of its host.

import { subscribe as subscribeEvent, type Listen } from '../shell/events';
import { createChanges, liveness, type Handlers } from '../shell/viewStore';
import type { ViewStore } from '../shell/useStore';
import type {
  HistoryKindFilter,
  LanguageCode,
  LauncherItemDto,
  LauncherMode,
  PinnedPasteSource,
  RecoveryNotice,
} from '../shell/types';
import type { LauncherApi } from './api';
import type { KeyAction, KeyContext, MenuKeyDecision } from './keyboard';
import { menuEntries, type MenuEntry } from './menu';
import { orderSnippets } from './present';
import {
  createShelf,
  markShelfPasted,
  noteShelfUpdate,
  patchShelf,
  removeFromShelf,
  replaceShelf,
  shelfRows,
  type Shelf,
} from './shelf';
import {
  hid,
  initialShowCycle,
  listDrawn,
  listUpdated as listUpdatedRule,
  readyList,
  searchAnswered,
  showRequested as showRequestedRule,
  shown,
  unpinned,
  type ShowCycle,
} from './showCycle';
import { createSnippetDialog, type Dialog, type DialogField } from './snippetDialogFlow';

export const COPY_DELAY_MS = 450;
export const TOAST_MS = 2500;
export const PREVIEW_EXIT_MS = 80;
/** How long a show request waits for its list before the palette enters without it. */
export const SHOW_WAIT_MS = 250;

export const FILTERS: HistoryKindFilter[] = ['all', 'text', 'image'];

export type LargePreview = 'closed' | 'open' | 'closing';
export type Toast = { kind: 'copied' | 'pasteFailed'; itemId: string; serial: number };
export type Menu = { itemId: string; x: number; y: number; active: number };
type SpaceSnapshot = { query: string; selected: number; rows: number; previewOpen: boolean };
/** Why a search runs: a change of mode, query or filter; a list event; or a refresh after an action. */
type SearchReason = 'change' | 'update' | 'refresh' | 'quiet';

/** What the user can do with one item, from the row menu and from the preview. */
export type ItemAction = MenuEntry['action'];
export type PreviewAction = Exclude<ItemAction, 'expand' | 'saveAs'>;

export interface LauncherState {
  mode: LauncherMode;
  query: string;
  filter: HistoryKindFilter;
  /** The chosen row as last set; `selectedIndex` holds it within the displayed list. */
  selected: number;
  results: Record<LauncherMode, LauncherItemDto[]>;
  /** The query each mode's results answer. */
  answered: Record<LauncherMode, string | null>;
  largePreview: LargePreview;
  menu: Menu | null;
  toast: Toast | null;
  dialog: Dialog | null;
  permissionNeeded: boolean;
  recovery: RecoveryNotice | null;
  showCounter: number;
  enter: 'pending' | 'shown' | undefined;
  shelf: Shelf | null;
  size: { W: number; H: number };
  language: LanguageCode;
  // Derived from the above on every change.
  displayed: LauncherItemDto[];
  selectedIndex: number;
  selectedItem: LauncherItemDto | null;
  /**
   * The query whose matches the rows mark: the one their list answers, so a
   * keystroke redraws the rows once, when its answer comes, not also before.
   */
  marked: string;
}

type BaseState = Omit<LauncherState, 'displayed' | 'selectedIndex' | 'selectedItem' | 'marked'>;

/** What the store needs of the page around it. */
export interface LauncherHost {
  focusSearch(): void;
  nextFrame(fn: () => void): void;
  /** Scrolls a preview body to its top. */
  scrollPreviewTop(body: 'pane' | 'large'): void;
  /** Scrolls a preview body by one page. */
  pagePreview(body: 'pane' | 'large', direction: -1 | 1): void;
  /** The keyboard focus is inside a preview panel. */
  focusInPreview(): boolean;
  /** The page itself is hidden. */
  pageHidden(): boolean;
  /** Loads the annotate view ahead of time. */
  preloadAnnotate(): void;
}

export interface LauncherStoreOptions {
  api: LauncherApi;
  host: LauncherHost;
  /** Shown instead of searching; no list events are heard. */
  fixedLists?: Partial<Record<LauncherMode, LauncherItemDto[]>>;
  listen?: Listen;
  size: { W: number; H: number };
  language?: LanguageCode;
}

export type LauncherAction =
  | { type: 'language'; language: LanguageCode }
  | { type: 'query'; query: string }
  | { type: 'mode'; mode: LauncherMode }
  | { type: 'otherMode' }
  | { type: 'filter'; filter: HistoryKindFilter }
  /** The search field is about to take typed text (its before-input event). */
  | { type: 'beforeInput'; data: string | null; value: string }
  /** A key press that reached the root, with the keyboard map's decision. */
  | { type: 'key'; action: KeyAction; keyCode?: number }
  | { type: 'menuKey'; action: Extract<MenuKeyDecision, { kind: 'stop' }>['action'] }
  | { type: 'rowClick'; index: number; detail: number; shift: boolean }
  | { type: 'rowMenu'; index: number; x: number; y: number }
  | { type: 'shelfRemove'; id: string }
  | { type: 'menuPoint'; index: number }
  | { type: 'menuRun'; index: number }
  | { type: 'menuClose' }
  | { type: 'preview'; action: PreviewAction }
  | { type: 'closePreview' }
  | { type: 'askPinned'; pinned: boolean }
  | { type: 'addNewCopies' }
  | { type: 'shelfDrag' }
  /** A press in the search field while the shelf lacks the keyboard. */
  | { type: 'activateShelf' }
  | { type: 'openDialog'; mode: 'create' | 'edit' }
  | { type: 'dialogEdit'; field: DialogField; value: string }
  | { type: 'dialogSecret' }
  | { type: 'dialogSave' }
  | { type: 'dialogDelete' }
  | { type: 'dialogDisarm' }
  | { type: 'dialogCancel' }
  | { type: 'closeRecovery' }
  /** A notice the backend raised while running (the history cannot be written, say). */
  | { type: 'recoveryNotice'; payload: unknown }
  | { type: 'openAccessibilitySettings' }
  | { type: 'openSettings' }
  | { type: 'windowBlur' }
  | { type: 'nativeMenuOpening' }
  | { type: 'windowFocus' }
  | { type: 'resize'; W: number; H: number }
  | { type: 'pageHidden' }
  /** A press outside the open row menu. */
  | { type: 'pressOutsideMenu' }
  /** A press on the window's transparent rest, outside every panel. */
  | { type: 'pressOutside' }
  | { type: 'wheelOutsideMenu' }
  | { type: 'showRequested' }
  | { type: 'historyUpdated' }
  | { type: 'snippetsUpdated' }
  | { type: 'pinnedChanged'; payload: unknown }
  | { type: 'shelfDigit'; payload: unknown };

/** Its `start` loads the lists and notices and hears the backend's events. */
export type LauncherStore = ViewStore<LauncherState, LauncherAction>;

/** What the keyboard map needs to know of the state. */
export function keyContext(state: LauncherState): Omit<KeyContext, 'inSearchField' | 'hasTextSelection'> {
  return {
    pinned: state.shelf !== null,
    largePreview: state.largePreview,
    selectedKind: state.selectedItem?.kind ?? null,
  };
}

/** The list as one showing of it: the highlight follows the selection within one. */
export function listKey(state: LauncherState): string {
  return `${state.showCounter}|${state.shelf ? 'shelf' : 'list'}|${state.mode}|${state.filter}|${state.query}`;
}

/** The row menu's entries for the item it was opened on. */
export function menuItem(state: LauncherState): LauncherItemDto | null {
  const menu = state.menu;
  return menu ? (state.displayed.find((i) => i.id === menu.itemId) ?? null) : null;
}

const noop = () => undefined;

export function createLauncherStore(options: LauncherStoreOptions): LauncherStore {
  const { api, host, fixedLists } = options;
  const listen = options.listen;
  const changes = createChanges();
  const batch = changes.batch;

  // ---- state, derivation and notification ----
  let derivedFrom: { shelf: Shelf | null; mode: LauncherMode; results: BaseState['results']; language: LanguageCode } | null =
    null;
  let derivedList: LauncherItemDto[] = [];

  function derive(base: BaseState): LauncherState {
    const from = derivedFrom;
    if (!from || from.shelf !== base.shelf || from.mode !== base.mode || from.results !== base.results || from.language !== base.language) {
      derivedList = base.shelf
        ? shelfRows(base.shelf)
        : base.mode === 'snippets'
          ? orderSnippets(base.results.snippets, base.language)
          : base.results.history;
      derivedFrom = { shelf: base.shelf, mode: base.mode, results: base.results, language: base.language };
    }
    const displayed = derivedList;
    const selectedIndex = displayed.length === 0 ? 0 : Math.min(base.selected, displayed.length - 1);
    return {
      ...base,
      displayed,
      selectedIndex,
      selectedItem: displayed[selectedIndex] ?? null,
      marked: fixedLists ? base.query : (base.answered[base.mode] ?? base.query),
    };
  }

  let state: LauncherState = derive({
    mode: 'history',
    query: '',
    filter: 'all',
    selected: 0,
    results: { history: fixedLists?.history ?? [], snippets: fixedLists?.snippets ?? [] },
    answered: { history: null, snippets: null },
    largePreview: 'closed',
    menu: null,
    toast: null,
    dialog: null,
    permissionNeeded: false,
    recovery: null,
    showCounter: 0,
    enter: undefined,
    shelf: null,
    size: options.size,
    language: options.language ?? 'en',
  });

  function set(patch: Partial<BaseState>) {
    const before = state;
    let next = derive({ ...state, ...patch });
    // The rules that hold whatever changed.
    if (next.displayed.length > 0 && next.selected > next.displayed.length - 1) {
      next = derive({ ...next, selected: next.displayed.length - 1 });
    }
    if (next.largePreview !== 'closed' && !next.selectedItem) {
      cancelExit();
      next = derive({ ...next, largePreview: 'closed' });
    }
    if (next.menu && !menuItem(next)) next = derive({ ...next, menu: null });
    state = next;
    const selectedId = next.selectedItem?.id ?? null;
    if (selectedId !== (before.selectedItem?.id ?? null) && next.selectedItem?.kind === 'image') host.preloadAnnotate();
    if (
      selectedId !== (before.selectedItem?.id ?? null) ||
      next.mode !== before.mode ||
      next.filter !== before.filter ||
      next.query !== before.query
    ) {
      scrollPreviewTop();
    }
    changes.changed();
  }

  // ---- liveness: answers that come after the stop are dropped ----
  const life = liveness();
  const alive = life.alive;

  // ---- bookkeeping that is not drawn ----
  let pinRequestInFlight = false;
  // The web view's own menu (a field's editing menu) is opening: it takes the
  // keyboard over the launcher, and the blur it causes hides nothing.
  let nativeMenuOpen = false;
  let pendingCopy: { timer: ReturnType<typeof setTimeout>; run: () => void } | null = null;
  let toastTimer: ReturnType<typeof setTimeout> | null = null;
  let exitTimer: ReturnType<typeof setTimeout> | null = null;
  let toastSerial = 0;
  let permissionSeq = 0;
  let spaceSnapshot: SpaceSnapshot | null = null;
  const searchesSent: Record<LauncherMode, number> = { history: 0, snippets: 0 };
  // The show-and-hide cycle (see showCycle.ts). While a show request waits
  // for its list, the timer shows the palette anyway should the answer be late.
  let cycle: ShowCycle = initialShowCycle;
  let showWait: ReturnType<typeof setTimeout> | null = null;

  function focusSearchSoon() {
    host.nextFrame(() => {
      // The snippet dialog keeps the focus while it is open.
      if (!state.dialog) host.focusSearch();
    });
  }

  function previewBody(): 'pane' | 'large' {
    return state.largePreview !== 'closed' ? 'large' : 'pane';
  }

  function scrollPreviewTop() {
    host.scrollPreviewTop(previewBody());
  }

  // ---- large preview ----
  function cancelExit() {
    if (exitTimer) clearTimeout(exitTimer);
    exitTimer = null;
  }
  function openPreview() {
    cancelExit();
    host.scrollPreviewTop('large');
    set({ largePreview: 'open' });
  }
  function closePreviewNow() {
    cancelExit();
    set({ largePreview: 'closed' });
  }
  function closePreviewWithMotion() {
    cancelExit();
    if (host.focusInPreview()) host.focusSearch();
    set({ largePreview: 'closing' });
    const live = alive();
    exitTimer = setTimeout(() => {
      exitTimer = null;
      if (live()) set({ largePreview: 'closed' });
    }, PREVIEW_EXIT_MS);
  }

  // ---- toast and the deferred copy ----
  function clearToast() {
    if (toastTimer) clearTimeout(toastTimer);
    toastTimer = null;
    set({ toast: null });
  }
  function showToast(kind: Toast['kind'], itemId: string) {
    if (toastTimer) clearTimeout(toastTimer);
    toastSerial += 1;
    set({ toast: { kind, itemId, serial: toastSerial } });
    const live = alive();
    toastTimer = setTimeout(() => {
      toastTimer = null;
      if (live()) set({ toast: null });
    }, TOAST_MS);
  }
  function flushPendingCopy() {
    const pending = pendingCopy;
    if (!pending) return;
    clearTimeout(pending.timer);
    pending.run();
  }

  // ---- search ----
  const ordered = (m: LauncherMode, items: LauncherItemDto[]) => (m === 'snippets' ? orderSnippets(items, state.language) : items);

  function applyAnswer(m: LauncherMode, items: LauncherItemDto[], reason: SearchReason, q: string) {
    let shelf = state.shelf;
    if (shelf) {
      if (reason === 'change' || reason === 'refresh') shelf = replaceShelf(shelf, ordered(m, items));
      else if (reason === 'update' && m === 'history') shelf = noteShelfUpdate(shelf, items);
    }
    set({
      results: { ...state.results, [m]: items },
      answered: state.answered[m] === q ? state.answered : { ...state.answered, [m]: q },
      shelf,
    });
  }

  /**
   * Draws a list already answered for this mode's empty search, as the latest
   * search of the mode: an earlier one still under way is overtaken by it.
   */
  function applyReady(m: LauncherMode, items: LauncherItemDto[]) {
    searchesSent[m] += 1;
    applyAnswer(m, items, 'change', '');
  }

  function search(m: LauncherMode, q: string, f: HistoryKindFilter, reason: SearchReason): Promise<LauncherItemDto[] | null> {
    if (fixedLists) return Promise.resolve(fixedLists[m] ?? []);
    const asked = { mode: m, query: q, filter: f, updates: cycle.historyUpdates };
    const sent = ++searchesSent[m];
    const live = alive();
    return api.searchItems(m, q, f).then(
      (answer) => {
        if (!live()) return null;
        const items = Array.isArray(answer) ? (answer as LauncherItemDto[]) : [];
        cycle = searchAnswered(cycle, asked, items);
        // Answers come in the order asked: one overtaken by a later search
        // of its mode is not drawn, the later one is.
        if (sent === searchesSent[m]) applyAnswer(m, items, reason, q);
        return items;
      },
      () => null,
    );
  }

  function changeMode(m: LauncherMode, ready?: LauncherItemDto[]): Promise<unknown> {
    set({ mode: m, query: '', filter: 'all', selected: 0, menu: null });
    closePreviewNow();
    scrollPreviewTop();
    focusSearchSoon();
    cycle = listDrawn(cycle, m);
    // A list already answered for this very search, with nothing changed
    // since, is drawn as it is.
    if (ready) {
      applyReady(m, ready);
      return Promise.resolve();
    }
    return search(m, '', 'all', 'change');
  }

  function changeFilter(f: HistoryKindFilter) {
    set({ filter: f, selected: 0, menu: null });
    closePreviewNow();
    focusSearchSoon();
    void search(state.mode, state.query, f, 'change');
  }

  function changeQuery(q: string) {
    set({ query: q, selected: 0, menu: null });
    closePreviewNow();
    void search(state.mode, q, state.filter, 'change');
  }

  function selectById(items: LauncherItemDto[] | null, m: LauncherMode, id: string) {
    if (!items) return;
    const at = ordered(m, items).findIndex((item) => item.id === id);
    set({ selected: at < 0 ? 0 : at });
  }

  // ---- show and hide cycle ----
  function clearShowWait() {
    if (showWait) clearTimeout(showWait);
    showWait = null;
  }

  function markShown() {
    clearShowWait();
    const next = shown(cycle, state.mode);
    cycle = next.cycle;
    if (!next.enters) return;
    set({ enter: 'shown' });
    if (next.searchStale) void search(state.mode, state.query, state.filter, 'update');
  }

  function resetForNextShow() {
    clearShowWait();
    cycle = hid(cycle);
    flushPendingCopy();
    clearToast();
    closePreviewNow();
    set({ menu: null, showCounter: state.showCounter + 1, enter: 'pending' });
  }

  // The launcher hid: when nothing has changed since the list a show request
  // draws was answered, it is put in place now, while nothing of the palette
  // can be seen, so that the next show has nothing left to draw but the
  // palette's entrance.
  function prepareNextShow() {
    const ready = readyList(cycle);
    if (fixedLists || state.shelf || state.dialog || !ready) return;
    set({ mode: 'history', query: '', filter: 'all', selected: 0 });
    applyReady('history', ready);
  }

  function askPermission() {
    const seq = ++permissionSeq;
    const live = alive();
    api.pastePermissionNeeded().then(
      (answer) => live() && seq === permissionSeq && set({ permissionNeeded: answer === true }),
      () => live() && seq === permissionSeq && set({ permissionNeeded: false }),
    );
  }

  function showRequested() {
    const next = showRequestedRule(cycle, state.shelf !== null, host.pageHidden(), Boolean(fixedLists));
    cycle = next.cycle;
    set({ showCounter: state.showCounter + 1 });
    if (!next.waits) {
      void changeMode('history', next.ready ?? undefined);
      markShown();
      return;
    }
    // The palette enters together with its list.
    clearShowWait();
    const round = cycle.round;
    const showNow = () => round === cycle.round && batch(markShown);
    showWait = setTimeout(showNow, SHOW_WAIT_MS);
    void changeMode('history').then(showNow);
  }

  function listUpdated(m: LauncherMode) {
    const next = listUpdatedRule(cycle, m, state.mode, host.pageHidden());
    cycle = next.cycle;
    if (next.searchNow) void search(m, state.query, state.filter, 'update');
  }

  // ---- the shelf ----
  function pinnedChanged(payload: unknown) {
    if (payload && typeof payload === 'object' && (payload as { pinned?: unknown }).pinned === true) {
      if (state.shelf) return;
      pinRequestInFlight = false;
      set({ shelf: createShelf(state.displayed), dialog: null, menu: null });
      closePreviewNow();
      return;
    }
    if (!state.shelf) return;
    set({ shelf: null, menu: null });
    clearToast();
    const next = unpinned(cycle);
    cycle = next.cycle;
    if (next.reset) resetForNextShow();
  }

  function pinnedPaste(item: LauncherItemDto, source: PinnedPasteSource, plain = false) {
    flushPendingCopy();
    const live = alive();
    api.pastePinnedItem(state.mode, item.id, plain, source).then(
      (outcome) => {
        if (!live()) return;
        if (outcome === 'pasted') {
          if (state.shelf) set({ shelf: markShelfPasted(state.shelf, item.id) });
        } else if (outcome === 'copiedOnly') showToast('pasteFailed', item.id);
      },
      noop,
    );
  }

  function shelfDigit(payload: unknown) {
    const digit = payload && typeof payload === 'object' ? (payload as { digit?: unknown }).digit : undefined;
    if (typeof digit !== 'number' || !Number.isInteger(digit) || !state.shelf) return;
    const item = state.displayed[digit - 1];
    if (item) pinnedPaste(item, 'hotkey');
  }

  function askPinned(want: boolean) {
    if (!want) {
      api.setLauncherPinned(false).catch(noop);
      return;
    }
    closePreviewNow();
    set({ menu: null });
    pinRequestInFlight = true;
    api.setLauncherPinned(true).then(
      (answer) => {
        if (answer !== true) pinRequestInFlight = false;
      },
      () => {
        pinRequestInFlight = false;
      },
    );
  }

  function removeRow(id: string) {
    if (state.shelf) set({ shelf: removeFromShelf(state.shelf, id) });
  }

  // ---- what can be done with an item ----
  function pasteOrCopy(paste: boolean, plain: boolean, item: LauncherItemDto | null) {
    if (!item) return;
    flushPendingCopy();
    const m = state.mode;
    const send = () => api.pasteItem(m, item.id, paste, plain);
    const live = alive();
    if (state.shelf) {
      send().then(() => {
        if (!live()) return;
        if (!paste) showToast('copied', item.id);
        else if (state.shelf) set({ shelf: markShelfPasted(state.shelf, item.id) });
      }, noop);
      return;
    }
    if (paste) {
      send().catch(noop);
      return;
    }
    showToast('copied', item.id);
    const run = () => {
      pendingCopy = null;
      send().catch(() => {
        if (live()) clearToast();
      });
    };
    pendingCopy = { timer: setTimeout(run, COPY_DELAY_MS), run };
  }

  function annotate(item: LauncherItemDto | null, save: boolean) {
    if (!item || item.kind !== 'image') return;
    host.preloadAnnotate();
    api.openAnnotateWindow(item.id, save).catch(noop);
  }

  function togglePin(item: LauncherItemDto | null) {
    if (!item) return;
    const next = !item.isPinned;
    const m = state.mode;
    const live = alive();
    api.setItemPinned(m, item.id, next).then((changed) => {
      if (changed !== true || !live()) return;
      if (state.shelf) {
        set({ shelf: patchShelf(state.shelf, item.id, { isPinned: next }) });
        void search(m, state.query, state.filter, 'quiet');
      } else {
        void search(m, state.query, state.filter, 'refresh').then((items) => selectById(items, m, item.id));
      }
    }, noop);
    focusSearchSoon();
  }

  function deleteItem(item: LauncherItemDto | null) {
    if (!item) return;
    const live = alive();
    api.deleteItem(state.mode, item.id).then((deleted) => {
      if (deleted === true && live()) void search(state.mode, state.query, state.filter, 'refresh');
    }, noop);
    focusSearchSoon();
  }

  /** One table for the row menu's entries and the preview's buttons. */
  const ITEM_ACTIONS: Record<ItemAction, (item: LauncherItemDto) => void> = {
    paste: (item) => pasteOrCopy(true, false, item),
    pastePlain: (item) => pasteOrCopy(true, true, item),
    copy: (item) => pasteOrCopy(false, false, item),
    expand: () => state.largePreview !== 'open' && openPreview(),
    annotate: (item) => annotate(item, false),
    saveAs: (item) => annotate(item, true),
    edit: () => snippetDialog.open('edit'),
    togglePin: (item) => togglePin(item),
    delete: (item) => deleteItem(item),
  };

  function itemAction(action: ItemAction, item: LauncherItemDto | null) {
    if (item) ITEM_ACTIONS[action](item);
  }

  // ---- the snippet dialog ----
  const snippetDialog = createSnippetDialog({
    api,
    alive,
    dialog: () => state.dialog,
    setDialog: (dialog) => set({ dialog }),
    pinned: () => state.shelf !== null,
    selected: () => state.selectedItem,
    shown: () => ({ query: state.query, filter: state.filter }),
    showSnippets: () => set({ mode: 'snippets', query: '', filter: 'all' }),
    search,
    selectById,
    closePreview: closePreviewNow,
    focusSearch: () => host.focusSearch(),
  });

  // ---- the keyboard ----
  function moveSelection(delta: -1 | 1) {
    if (state.displayed.length === 0) return;
    set({ selected: Math.max(0, Math.min(state.displayed.length - 1, state.selectedIndex + delta)) });
    scrollPreviewTop();
  }

  function togglePreview(keyCode: number | undefined, snapshot: SpaceSnapshot | null) {
    if (keyCode === 229 && snapshot) {
      // The input method let the space through: undo it and decide from before it.
      const typed = state.query;
      set({ query: snapshot.query, selected: snapshot.selected });
      if (typed !== snapshot.query) void search(state.mode, snapshot.query, state.filter, 'change');
      if (snapshot.previewOpen) closePreviewWithMotion();
      else if (snapshot.selected < snapshot.rows) openPreview();
      return;
    }
    if (state.largePreview === 'open') closePreviewWithMotion();
    else if (state.selectedItem) openPreview();
  }

  type KeyHandlers = { [T in KeyAction['type']]: (action: Extract<KeyAction, { type: T }>, keyCode: number | undefined, snapshot: SpaceSnapshot | null) => void };
  const KEY_ACTIONS: KeyHandlers = {
    openSettings: () => api.openSettingsWindow().catch(noop),
    pinnedPaste: ({ row }) => {
      const item = state.displayed[row];
      if (item) pinnedPaste(item, 'hotkey');
    },
    togglePinning: () => askPinned(!state.shelf),
    copy: () => itemAction('copy', state.selectedItem),
    annotate: ({ save }) => itemAction(save ? 'saveAs' : 'annotate', state.selectedItem),
    editSnippet: () => itemAction('edit', state.selectedItem),
    move: ({ delta }) => moveSelection(delta),
    filter: ({ delta }) => {
      if (state.mode !== 'history') return;
      const at = FILTERS.indexOf(state.filter) + delta;
      if (at >= 0 && at < FILTERS.length) changeFilter(FILTERS[at]);
    },
    togglePreview: (_action, keyCode, snapshot) => togglePreview(keyCode, snapshot),
    page: ({ direction }) => host.pagePreview(previewBody(), direction),
    paste: ({ paste, plain }) => pasteOrCopy(paste, plain, state.selectedItem),
    togglePin: () => itemAction('togglePin', state.selectedItem),
    delete: () => itemAction('delete', state.selectedItem),
    removeFromShelf: () => state.selectedItem && removeRow(state.selectedItem.id),
    release: () => api.releasePinnedLauncher().catch(noop),
    closePreview: () => closePreviewWithMotion(),
    hide: () => api.hideLauncher().catch(noop),
    none: noop,
  };

  // ---- the row menu ----
  function runMenuEntry(index: number) {
    const m = state.menu;
    if (!m) return;
    const item = menuItem(state);
    const entry = item ? menuEntries(item)[index] : undefined;
    const at = item ? state.displayed.indexOf(item) : -1;
    set({ menu: null });
    if (!item || !entry) return;
    if (at !== state.selectedIndex) set({ selected: at });
    itemAction(entry.action, item);
    // The menu held the keyboard: it goes back to the search field.
    focusSearchSoon();
  }

  function menuKey(action: LauncherAction & { type: 'menuKey' }) {
    const m = state.menu;
    const item = menuItem(state);
    if (!m || !item) return;
    const count = menuEntries(item).length;
    const moves: Partial<Record<typeof action.action, number>> = {
      next: (m.active + 1) % count,
      previous: (m.active - 1 + count) % count,
      first: 0,
      last: count - 1,
    };
    const to = moves[action.action];
    if (to !== undefined) set({ menu: { ...m, active: to } });
    else if (action.action === 'run') runMenuEntry(m.active);
    else if (action.action === 'close') {
      set({ menu: null });
      focusSearchSoon();
    }
  }

  // ---- rows ----
  function rowClick(index: number, detail: number, shift: boolean) {
    if (detail > 1) return;
    const item = state.displayed[index];
    if (!item) return;
    if (state.shelf) {
      pinnedPaste(item, 'click', shift);
      return;
    }
    set({ selected: index });
    scrollPreviewTop();
    pasteOrCopy(true, shift, item);
  }

  function rowMenu(index: number, x: number, y: number) {
    if (state.shelf) return;
    const item = state.displayed[index];
    if (!item) return;
    set({ selected: index, menu: { itemId: item.id, x, y, active: 0 } });
  }

  // ---- the dispatcher ----
  const handlers: Handlers<LauncherAction> = {
    language: ({ language }) => set({ language }),
    query: ({ query }) => changeQuery(query),
    mode: ({ mode }) => void changeMode(mode),
    otherMode: () => void changeMode(state.mode === 'history' ? 'snippets' : 'history'),
    filter: ({ filter }) => changeFilter(filter),
    beforeInput: ({ data, value }) => {
      spaceSnapshot =
        data === ' ' || data === '\u3000'
          ? { query: value, selected: state.selectedIndex, rows: state.displayed.length, previewOpen: state.largePreview === 'open' }
          : null;
    },
    key: ({ action, keyCode }) => {
      const snapshot = spaceSnapshot;
      spaceSnapshot = null;
      (KEY_ACTIONS[action.type] as (a: KeyAction, k: number | undefined, s: SpaceSnapshot | null) => void)(action, keyCode, snapshot);
    },
    menuKey: (action) => menuKey(action),
    rowClick: ({ index, detail, shift }) => rowClick(index, detail, shift),
    rowMenu: ({ index, x, y }) => rowMenu(index, x, y),
    shelfRemove: ({ id }) => removeRow(id),
    menuPoint: ({ index }) => state.menu && set({ menu: { ...state.menu, active: index } }),
    menuRun: ({ index }) => runMenuEntry(index),
    menuClose: () => set({ menu: null }),
    preview: ({ action }) => itemAction(action, state.selectedItem),
    closePreview: () => closePreviewWithMotion(),
    askPinned: ({ pinned }) => askPinned(pinned),
    addNewCopies: () => void search(state.mode, state.query, state.filter, 'refresh'),
    shelfDrag: () => api.beginShelfDrag().catch(noop),
    activateShelf: () => {
      api.activatePinnedLauncher().then(() => host.focusSearch(), noop);
    },
    openDialog: ({ mode }) => snippetDialog.open(mode),
    dialogEdit: ({ field, value }) => snippetDialog.edit(field, value),
    dialogSecret: () => snippetDialog.toggleSecret(),
    dialogSave: () => void snippetDialog.save(),
    dialogDelete: () => void snippetDialog.remove(),
    dialogDisarm: () => snippetDialog.disarm(),
    dialogCancel: () => snippetDialog.close(),
    closeRecovery: () => set({ recovery: null }),
    recoveryNotice: ({ payload }) => {
      if (payload && typeof payload === 'object') set({ recovery: payload as RecoveryNotice });
    },
    openAccessibilitySettings: () => api.openAccessibilitySettings().catch(noop),
    openSettings: () => api.openSettingsWindow().catch(noop),
    windowBlur: () => {
      if (state.shelf || pinRequestInFlight || nativeMenuOpen) return;
      resetForNextShow();
      prepareNextShow();
    },
    nativeMenuOpening: () => {
      nativeMenuOpen = true;
    },
    windowFocus: () => {
      nativeMenuOpen = false;
      // A show request waiting for its list shows the palette with it.
      if (!cycle.awaitingList) markShown();
      askPermission();
    },
    resize: ({ W, H }) => set({ size: { W, H }, menu: null }),
    pageHidden: () => {
      nativeMenuOpen = false;
      resetForNextShow();
      prepareNextShow();
    },
    pressOutsideMenu: () => set({ menu: null }),
    pressOutside: () => {
      if (state.dialog) return;
      if (state.largePreview === 'open') {
        closePreviewWithMotion();
        return;
      }
      closePreviewNow();
      api.hideLauncher().catch(noop);
    },
    wheelOutsideMenu: () => set({ menu: null }),
    showRequested: () => showRequested(),
    historyUpdated: () => listUpdated('history'),
    snippetsUpdated: () => listUpdated('snippets'),
    pinnedChanged: ({ payload }) => pinnedChanged(payload),
    shelfDigit: ({ payload }) => shelfDigit(payload),
  };

  const dispatch = changes.dispatcher(handlers);

  function start(): () => void {
    life.start();
    const stops: (() => void)[] = [];
    batch(() => {
      void search('history', '', 'all', 'change');
      askPermission();
      const live = alive();
      api.getRecoveryNotice().then((notice) => {
        if (live() && notice && typeof notice === 'object') set({ recovery: notice });
      }, noop);
      host.focusSearch();
    });
    const hear = (event: string, toAction: (payload: unknown) => LauncherAction) =>
      stops.push(subscribeEvent(event, (payload) => dispatch(toAction(payload)), listen));
    hear('show-launcher-requested', () => ({ type: 'showRequested' }));
    if (!fixedLists) {
      hear('history_updated', () => ({ type: 'historyUpdated' }));
      hear('snippets_updated', () => ({ type: 'snippetsUpdated' }));
    }
    hear('launcher-pinned-changed', (payload) => ({ type: 'pinnedChanged', payload }));
    hear('shelf-digit-pressed', (payload) => ({ type: 'shelfDigit', payload }));
    // The notice asked for above is the one of the start; a later one (the
    // backend tells each kind once) comes as an event.
    hear('recovery_notice', (payload) => ({ type: 'recoveryNotice', payload }));
    return () => {
      life.stop();
      for (const stop of stops) stop();
      if (pendingCopy) clearTimeout(pendingCopy.timer);
      pendingCopy = null;
      if (toastTimer) clearTimeout(toastTimer);
      cancelExit();
      clearShowWait();
      cycle = { ...cycle, awaitingList: false };
    };
  }

  return {
    getState: () => state,
    subscribe: changes.subscribe,
    dispatch,
    start,
  };
}
