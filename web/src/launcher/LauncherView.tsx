import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { Check, GripVertical, Pin, Plus, Search, Settings, X } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { useEvent } from '../shell/useEvent';
import { detectPlatform, formatAriaShortcut, formatKeyLabel, withKeyHint, type Platform } from '../shell/platform';
import { loadAnnotateChunk } from '../shell/loadAnnotateChunk';
import type {
  HistoryKindFilter,
  LauncherItemDto,
  LauncherMode,
  PinnedPasteOutcome,
  PinnedPasteSource,
  RecoveryNotice,
  SnippetFormInput,
} from '../shell/types';
import { commandCaller, type CommandLayer } from './commands';
import { paletteGeometry } from './geometry';
import { ItemList, type RowHandlers } from './ItemList';
import { decideKey, decideMenuKey, type KeyAction } from './keyboard';
import { menuEntries, type MenuAction } from './menu';
import { displayKind, orderSnippets } from './present';
import { PreviewPanel, type PreviewAction } from './PreviewPanel';
import { RowMenu } from './RowMenu';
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
import { emptyForm, SnippetDialog, suggestGroups, type SnippetForm } from './SnippetDialog';

export const COPY_DELAY_MS = 450;
export const TOAST_MS = 2500;
export const PREVIEW_EXIT_MS = 80;
/** How long a show request waits for its list before the palette enters without it. */
export const SHOW_WAIT_MS = 250;

const FILTERS: HistoryKindFilter[] = ['all', 'text', 'image'];

type LargePreview = 'closed' | 'open' | 'closing';
type Toast = { kind: 'copied' | 'pasteFailed'; itemId: string; serial: number };
type Menu = { itemId: string; x: number; y: number; active: number };
type Dialog = { mode: 'create' | 'edit'; initial: SnippetForm; groups: string[] };
type SpaceSnapshot = { query: string; selected: number; rows: number; previewOpen: boolean };
/** Why a search runs: a change of mode, query or filter; a list event; or a refresh after an action. */
type SearchReason = 'change' | 'update' | 'refresh' | 'quiet';

export interface LauncherViewProps {
  commands?: CommandLayer;
  /** Shown instead of searching; no list events are heard. */
  fixedLists?: Partial<Record<LauncherMode, LauncherItemDto[]>>;
  platform?: Platform;
}

const flag = (on: boolean) => (on ? 'true' : undefined);

function nextFrame(fn: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => fn());
  else setTimeout(fn, 0);
}

function isBlank(text: string): boolean {
  return text.trim() === '';
}

export function LauncherView({ commands, fixedLists, platform = detectPlatform() }: LauncherViewProps) {
  const { language, t } = useI18n();
  const call = useMemo(() => commandCaller(commands), [commands]);

  const [mode, setMode] = useState<LauncherMode>('history');
  const [query, setQuery] = useState('');
  const [filter, setFilter] = useState<HistoryKindFilter>('all');
  const [selected, setSelected] = useState(0);
  const [results, setResults] = useState<Record<LauncherMode, LauncherItemDto[]>>({
    history: fixedLists?.history ?? [],
    snippets: fixedLists?.snippets ?? [],
  });
  // The query each mode's results answer: rows mark their matches of it, so a
  // keystroke redraws the rows once, when its answer comes, not also before.
  const [answered, setAnswered] = useState<Record<LauncherMode, string | null>>({ history: null, snippets: null });
  const [largePreview, setLargePreview] = useState<LargePreview>('closed');
  const [menu, setMenu] = useState<Menu | null>(null);
  const [toast, setToast] = useState<Toast | null>(null);
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [permissionNeeded, setPermissionNeeded] = useState(false);
  const [recovery, setRecovery] = useState<RecoveryNotice | null>(null);
  const [showCounter, setShowCounter] = useState(0);
  const [enter, setEnter] = useState<'pending' | 'shown' | undefined>(undefined);
  const [shelf, setShelf] = useState<Shelf | null>(null);
  const [size, setSize] = useState({ W: window.innerWidth, H: window.innerHeight });

  const pinned = shelf !== null;
  const displayed = useMemo(() => {
    if (shelf) return shelfRows(shelf);
    return mode === 'snippets' ? orderSnippets(results.snippets, language) : results.history;
  }, [shelf, mode, results, language]);
  const selectedIndex = displayed.length === 0 ? 0 : Math.min(selected, displayed.length - 1);
  const selectedItem: LauncherItemDto | null = displayed[selectedIndex] ?? null;

  // The latest values, for event handlers and timers that outlive a render.
  const now = {
    mode,
    query,
    filter,
    selectedIndex,
    selectedItem,
    displayed,
    results,
    largePreview,
    menu,
    dialog,
    shelf,
    language,
    toast,
  };
  const S = useRef(now);
  S.current = now;

  const searchRef = useRef<HTMLInputElement>(null);
  const paneBodyRef = useRef<HTMLDivElement>(null);
  const largeBodyRef = useRef<HTMLDivElement>(null);
  const mounted = useRef(true);
  const enterPending = useRef(true);
  const pinRequestInFlight = useRef(false);
  const pinnedAtLastShow = useRef(false);
  const pendingCopy = useRef<{ timer: ReturnType<typeof setTimeout>; run: () => void } | null>(null);
  const toastTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const exitTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const toastSerial = useRef(0);
  const permissionSeq = useRef(0);
  const spaceSnapshot = useRef<SpaceSnapshot | null>(null);
  const swallowClicks = useRef(false);
  // While the palette waits for its next showing nothing is searched or drawn
  // for list updates: the lists they touch are marked stale and searched when
  // the palette shows again.
  const stale = useRef<Record<LauncherMode, boolean>>({ history: false, snippets: false });
  // The list a show request draws (history, empty query, all kinds) as last
  // answered, with the number of history updates heard when it was asked for.
  const historyUpdates = useRef(0);
  const showList = useRef<{ items: LauncherItemDto[]; updates: number } | null>(null);
  // A show request waiting for its list, so that the entrance and the list
  // come in one frame; the timer shows the palette anyway should the answer be late.
  const showWait = useRef<ReturnType<typeof setTimeout> | null>(null);
  const showRound = useRef(0);
  const searchesSent = useRef<Record<LauncherMode, number>>({ history: 0, snippets: 0 });
  // The palette is kept invisible until its next showing (enter state "pending").
  const palettePending = useRef(false);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      if (pendingCopy.current) clearTimeout(pendingCopy.current.timer);
      if (toastTimer.current) clearTimeout(toastTimer.current);
      if (exitTimer.current) clearTimeout(exitTimer.current);
    };
  }, []);

  const focusSearchSoon = useCallback(
    () =>
      nextFrame(() => {
        // The snippet dialog keeps the focus while it is open.
        if (!S.current.dialog) searchRef.current?.focus();
      }),
    [],
  );

  const scrollPreviewTop = useCallback(() => {
    const body = S.current.largePreview !== 'closed' ? largeBodyRef.current : paneBodyRef.current;
    if (body) body.scrollTop = 0;
  }, []);

  // ---- large preview ----
  const cancelExit = () => {
    if (exitTimer.current) clearTimeout(exitTimer.current);
    exitTimer.current = null;
  };
  const openPreview = useCallback(() => {
    cancelExit();
    if (largeBodyRef.current) largeBodyRef.current.scrollTop = 0;
    setLargePreview('open');
  }, []);
  const closePreviewNow = useCallback(() => {
    cancelExit();
    setLargePreview('closed');
  }, []);
  const closePreviewWithMotion = useCallback(() => {
    cancelExit();
    if (document.activeElement?.closest?.('.preview-panel')) searchRef.current?.focus();
    setLargePreview('closing');
    exitTimer.current = setTimeout(() => {
      exitTimer.current = null;
      if (mounted.current) setLargePreview('closed');
    }, PREVIEW_EXIT_MS);
  }, []);

  // ---- toast and the deferred copy ----
  const clearToast = useCallback(() => {
    if (toastTimer.current) clearTimeout(toastTimer.current);
    toastTimer.current = null;
    setToast(null);
  }, []);
  const showToast = useCallback((kind: Toast['kind'], itemId: string) => {
    if (toastTimer.current) clearTimeout(toastTimer.current);
    toastSerial.current += 1;
    setToast({ kind, itemId, serial: toastSerial.current });
    toastTimer.current = setTimeout(() => {
      toastTimer.current = null;
      if (mounted.current) setToast(null);
    }, TOAST_MS);
  }, []);
  const flushPendingCopy = useCallback(() => {
    const pending = pendingCopy.current;
    if (!pending) return;
    clearTimeout(pending.timer);
    pending.run();
  }, []);

  // ---- search ----
  const ordered = useCallback(
    (m: LauncherMode, items: LauncherItemDto[]) => (m === 'snippets' ? orderSnippets(items, S.current.language) : items),
    [],
  );

  const applyAnswer = useCallback(
    (m: LauncherMode, items: LauncherItemDto[], reason: SearchReason, q: string) => {
      setResults((r) => ({ ...r, [m]: items }));
      setAnswered((a) => (a[m] === q ? a : { ...a, [m]: q }));
      setShelf((s) => {
        if (!s) return s;
        if (reason === 'change' || reason === 'refresh') return replaceShelf(s, ordered(m, items));
        if (reason === 'update' && m === 'history') return noteShelfUpdate(s, items);
        return s;
      });
    },
    [ordered],
  );

  const search = useCallback(
    (m: LauncherMode, q: string, f: HistoryKindFilter, reason: SearchReason): Promise<LauncherItemDto[] | null> => {
      if (fixedLists) return Promise.resolve(fixedLists[m] ?? []);
      const updates = historyUpdates.current;
      const sent = ++searchesSent.current[m];
      return call<unknown>('search_items', { mode: m, query: q, kindFilter: f }).then(
        (answer) => {
          if (!mounted.current) return null;
          const items = Array.isArray(answer) ? (answer as LauncherItemDto[]) : [];
          if (m === 'history' && q === '' && f === 'all') showList.current = { items, updates };
          // Answers come in the order asked: one overtaken by a later search
          // of its mode is not drawn, the later one is.
          if (sent === searchesSent.current[m]) applyAnswer(m, items, reason, q);
          return items;
        },
        () => null,
      );
    },
    [applyAnswer, call, fixedLists],
  );

  const changeMode = useCallback(
    (m: LauncherMode, ready?: LauncherItemDto[]): Promise<unknown> => {
      setMode(m);
      setQuery('');
      setFilter('all');
      setSelected(0);
      closePreviewNow();
      setMenu(null);
      scrollPreviewTop();
      focusSearchSoon();
      stale.current[m] = false;
      // A list already answered for this very search, with nothing changed
      // since, is drawn as it is.
      if (ready) {
        applyAnswer(m, ready, 'change', '');
        return Promise.resolve();
      }
      return search(m, '', 'all', 'change');
    },
    [applyAnswer, closePreviewNow, focusSearchSoon, scrollPreviewTop, search],
  );

  const changeFilter = useCallback(
    (f: HistoryKindFilter) => {
      setFilter(f);
      setSelected(0);
      closePreviewNow();
      setMenu(null);
      scrollPreviewTop();
      focusSearchSoon();
      void search(S.current.mode, S.current.query, f, 'change');
    },
    [closePreviewNow, focusSearchSoon, scrollPreviewTop, search],
  );

  const changeQuery = useCallback(
    (q: string) => {
      setQuery(q);
      setSelected(0);
      closePreviewNow();
      setMenu(null);
      scrollPreviewTop();
      void search(S.current.mode, q, S.current.filter, 'change');
    },
    [closePreviewNow, scrollPreviewTop, search],
  );

  const selectById = useCallback((items: LauncherItemDto[] | null, m: LauncherMode, id: string) => {
    if (!items) return;
    const list = m === 'snippets' ? orderSnippets(items, S.current.language) : items;
    const at = list.findIndex((item) => item.id === id);
    setSelected(at < 0 ? 0 : at);
  }, []);

  // ---- show and hide cycle ----
  const endShowWait = () => {
    if (showWait.current) clearTimeout(showWait.current);
    showWait.current = null;
  };
  const markShown = useCallback(() => {
    endShowWait();
    if (!enterPending.current) return;
    enterPending.current = false;
    palettePending.current = false;
    setEnter('shown');
    const s = S.current;
    if (stale.current[s.mode]) {
      stale.current[s.mode] = false;
      void search(s.mode, s.query, s.filter, 'update');
    }
  }, [search]);

  const resetForNextShow = useCallback(() => {
    endShowWait();
    showRound.current += 1;
    flushPendingCopy();
    clearToast();
    closePreviewNow();
    setMenu(null);
    setShowCounter((n) => n + 1);
    enterPending.current = true;
    palettePending.current = true;
    setEnter('pending');
  }, [clearToast, closePreviewNow, flushPendingCopy]);

  // The launcher hid: when nothing has changed since the list a show request
  // draws was answered, it is put in place now, while nothing of the palette
  // can be seen, so that the next show has nothing left to draw but the
  // palette's entrance.
  const prepareNextShow = useCallback(() => {
    const ready = showList.current;
    if (fixedLists || S.current.shelf || S.current.dialog || !ready || ready.updates !== historyUpdates.current) return;
    setMode('history');
    setQuery('');
    setFilter('all');
    setSelected(0);
    applyAnswer('history', ready.items, 'change', '');
  }, [applyAnswer, fixedLists]);

  const askPermission = useCallback(() => {
    const seq = ++permissionSeq.current;
    call<unknown>('paste_permission_needed').then(
      (answer) => mounted.current && seq === permissionSeq.current && setPermissionNeeded(answer === true),
      () => mounted.current && seq === permissionSeq.current && setPermissionNeeded(false),
    );
  }, [call]);

  useEffect(() => {
    void search('history', '', 'all', 'change');
    askPermission();
    call<RecoveryNotice | null>('get_recovery_notice').then(
      (notice) => {
        if (mounted.current && notice && typeof notice === 'object') setRecovery(notice);
      },
      () => undefined,
    );
    searchRef.current?.focus();
  }, []);

  // Nothing of the palette can be seen: it waits for its next showing, or the
  // page itself is hidden.
  const hiddenNow = () =>
    !showWait.current && (palettePending.current || document.visibilityState === 'hidden');

  useEvent('show-launcher-requested', () => {
    pinnedAtLastShow.current = S.current.shelf !== null;
    setShowCounter((n) => n + 1);
    const ready = showList.current;
    if (!hiddenNow() || fixedLists || (ready && ready.updates === historyUpdates.current)) {
      changeMode('history', ready && ready.updates === historyUpdates.current ? ready.items : undefined);
      markShown();
      return;
    }
    // The palette enters together with its list.
    endShowWait();
    const round = ++showRound.current;
    const showNow = () => round === showRound.current && markShown();
    showWait.current = setTimeout(showNow, SHOW_WAIT_MS);
    void changeMode('history').then(showNow);
  });

  useEvent(
    'history_updated',
    () => {
      historyUpdates.current += 1;
      const s = S.current;
      if (s.mode !== 'history') return;
      if (hiddenNow()) stale.current.history = true;
      else void search('history', s.query, s.filter, 'update');
    },
    !fixedLists,
  );
  useEvent(
    'snippets_updated',
    () => {
      const s = S.current;
      if (s.mode !== 'snippets') return;
      if (hiddenNow()) stale.current.snippets = true;
      else void search('snippets', s.query, s.filter, 'update');
    },
    !fixedLists,
  );

  // ---- the shelf ----
  const beginShelf = useCallback(() => {
    pinRequestInFlight.current = false;
    closePreviewNow();
    setMenu(null);
    setDialog(null);
  }, [closePreviewNow]);

  // The window loses the focus as the shelf begins (the keyboard goes back to
  // the target): the blur handler must see the shelf before the next render.
  const changeShelf = useCallback((next: Shelf | null) => {
    setShelf(next);
    S.current = { ...S.current, shelf: next, ...(next ? { dialog: null } : {}) };
  }, []);

  useEvent<{ pinned?: unknown } | null>('launcher-pinned-changed', (payload) => {
    if (payload && payload.pinned === true) {
      if (S.current.shelf) return;
      changeShelf(createShelf(S.current.displayed));
      beginShelf();
      return;
    }
    if (!S.current.shelf) return;
    changeShelf(null);
    clearToast();
    if (pinnedAtLastShow.current) pinnedAtLastShow.current = false;
    else resetForNextShow();
  });

  const pinnedPaste = useCallback(
    (item: LauncherItemDto, source: PinnedPasteSource, plain = false) => {
      flushPendingCopy();
      call<PinnedPasteOutcome>('paste_pinned_item', {
        mode: S.current.mode,
        id: item.id,
        asPlainText: plain,
        source,
      }).then(
        (outcome) => {
          if (!mounted.current) return;
          if (outcome === 'pasted') setShelf((s) => (s ? markShelfPasted(s, item.id) : s));
          else if (outcome === 'copiedOnly') showToast('pasteFailed', item.id);
        },
        () => undefined,
      );
    },
    [call, flushPendingCopy, showToast],
  );

  useEvent<{ digit?: unknown } | null>('shelf-digit-pressed', (payload) => {
    const digit = payload?.digit;
    if (typeof digit !== 'number' || !Number.isInteger(digit) || !S.current.shelf) return;
    const item = S.current.displayed[digit - 1];
    if (item) pinnedPaste(item, 'hotkey');
  });

  const askPinned = useCallback(
    (want: boolean) => {
      if (!want) {
        call('set_launcher_pinned', { pinned: false }).catch(() => undefined);
        return;
      }
      closePreviewNow();
      setMenu(null);
      pinRequestInFlight.current = true;
      call<unknown>('set_launcher_pinned', { pinned: true }).then(
        (answer) => {
          if (answer !== true) pinRequestInFlight.current = false;
        },
        () => {
          pinRequestInFlight.current = false;
        },
      );
    },
    [call, closePreviewNow],
  );

  // ---- actions ----
  const pasteOrCopy = useCallback(
    (paste: boolean, plain: boolean, item: LauncherItemDto | null) => {
      if (!item) return;
      flushPendingCopy();
      const args = { mode: S.current.mode, id: item.id, paste, asPlainText: plain };
      if (S.current.shelf) {
        call('paste_item', args).then(
          () => {
            if (!mounted.current) return;
            if (paste) setShelf((s) => (s ? markShelfPasted(s, item.id) : s));
            else showToast('copied', item.id);
          },
          () => undefined,
        );
        return;
      }
      if (paste) {
        call('paste_item', args).catch(() => undefined);
        return;
      }
      showToast('copied', item.id);
      const run = () => {
        pendingCopy.current = null;
        call('paste_item', args).catch(() => {
          if (mounted.current) clearToast();
        });
      };
      pendingCopy.current = { timer: setTimeout(run, COPY_DELAY_MS), run };
    },
    [call, clearToast, flushPendingCopy, showToast],
  );

  const annotate = useCallback(
    (item: LauncherItemDto | null, save: boolean) => {
      if (!item || item.kind !== 'image') return;
      loadAnnotateChunk().catch(() => undefined);
      call('open_annotate_window', save ? { id: item.id, action: 'save' } : { id: item.id }).catch(() => undefined);
    },
    [call],
  );

  const togglePin = useCallback(
    (item: LauncherItemDto | null) => {
      if (!item) return;
      const next = !item.isPinned;
      const m = S.current.mode;
      call<unknown>('set_item_pinned', { mode: m, id: item.id, pinned: next }).then(
        (changed) => {
          if (changed !== true || !mounted.current) return;
          const s = S.current;
          if (s.shelf) {
            setShelf((sh) => (sh ? patchShelf(sh, item.id, { isPinned: next }) : sh));
            void search(m, s.query, s.filter, 'quiet');
          } else {
            void search(m, s.query, s.filter, 'refresh').then((items) => selectById(items, m, item.id));
          }
        },
        () => undefined,
      );
      focusSearchSoon();
    },
    [call, focusSearchSoon, search, selectById],
  );

  const deleteItem = useCallback(
    (item: LauncherItemDto | null) => {
      if (!item) return;
      const s = S.current;
      call<unknown>('delete_item', { mode: s.mode, id: item.id }).then(
        (deleted) => {
          if (deleted === true && mounted.current) void search(S.current.mode, S.current.query, S.current.filter, 'refresh');
        },
        () => undefined,
      );
      focusSearchSoon();
    },
    [call, focusSearchSoon, search],
  );

  const openDialog = useCallback(
    (dialogMode: 'create' | 'edit') => {
      const s = S.current;
      if (s.shelf) return;
      let initial = emptyForm;
      if (dialogMode === 'edit') {
        const item = s.selectedItem;
        if (!item || item.kind !== 'snippet') return;
        initial = { title: item.title, content: item.content, groupName: item.groupName ?? '', isSecret: item.isSecret ?? false };
      }
      closePreviewNow();
      setDialog({ mode: dialogMode, initial, groups: [] });
      call<unknown>('search_items', { mode: 'snippets', query: '', kindFilter: 'all' }).then(
        (answer) => {
          if (!mounted.current || !Array.isArray(answer)) return;
          const groups = suggestGroups((answer as LauncherItemDto[]).map((i) => (i.kind === 'snippet' ? i.groupName : null)));
          setDialog((d) => (d ? { ...d, groups } : d));
        },
        () => undefined,
      );
    },
    [call, closePreviewNow],
  );

  const closeDialog = useCallback(() => {
    setDialog(null);
    // Known closed at once: the next frame may come before the render, and it
    // must hand the keyboard back to the search field.
    S.current = { ...S.current, dialog: null };
    focusSearchSoon();
  }, [focusSearchSoon]);

  const saveSnippet = useCallback(
    async (input: SnippetFormInput) => {
      const d = S.current.dialog;
      if (!d) return;
      if (d.mode === 'create') {
        const created = await call<LauncherItemDto>('create_snippet', { input });
        if (!mounted.current) return;
        setMode('snippets');
        setQuery('');
        setFilter('all');
        closeDialog();
        const items = await search('snippets', '', 'all', 'change');
        selectById(items, 'snippets', created?.id ?? '');
        return;
      }
      const item = S.current.selectedItem;
      if (!item || item.kind !== 'snippet') return;
      await call('update_snippet', { id: item.id, input });
      if (!mounted.current) return;
      closeDialog();
      const items = await search('snippets', S.current.query, S.current.filter, 'refresh');
      selectById(items, 'snippets', item.id);
    },
    [call, closeDialog, search, selectById],
  );

  const deleteSnippet = useCallback(async () => {
    const item = S.current.selectedItem;
    if (!item || item.kind !== 'snippet') return;
    const deleted = await call<unknown>('delete_snippet', { id: item.id });
    if (!mounted.current) return;
    closeDialog();
    if (deleted === true) void search('snippets', S.current.query, S.current.filter, 'refresh');
  }, [call, closeDialog, search]);

  const moveSelection = (delta: -1 | 1) => {
    const s = S.current;
    if (s.displayed.length === 0) return;
    setSelected(Math.max(0, Math.min(s.displayed.length - 1, s.selectedIndex + delta)));
    scrollPreviewTop();
  };

  const togglePreview = (keyCode: number | undefined, snapshot: SpaceSnapshot | null) => {
    const s = S.current;
    if (keyCode === 229 && snapshot) {
      // The input method let the space through: undo it and decide from before it.
      setQuery(snapshot.query);
      setSelected(snapshot.selected);
      if (s.query !== snapshot.query) void search(s.mode, snapshot.query, s.filter, 'change');
      if (snapshot.previewOpen) closePreviewWithMotion();
      else if (snapshot.selected < snapshot.rows) openPreview();
      return;
    }
    if (s.largePreview === 'open') closePreviewWithMotion();
    else if (s.selectedItem) openPreview();
  };

  const pageScroll = (direction: -1 | 1) => {
    const body = S.current.largePreview !== 'closed' ? largeBodyRef.current : paneBodyRef.current;
    if (!body) return;
    const step = Math.max(180, 0.9 * body.clientHeight);
    body.scrollTop = Math.max(0, body.scrollTop + direction * step);
  };

  const runKeyAction = (action: KeyAction, keyCode: number | undefined, snapshot: SpaceSnapshot | null) => {
    const s = S.current;
    switch (action.type) {
      case 'openSettings':
        call('open_settings_window').catch(() => undefined);
        break;
      case 'pinnedPaste': {
        const item = s.displayed[action.row];
        if (item) pinnedPaste(item, 'hotkey');
        break;
      }
      case 'togglePinning':
        askPinned(!s.shelf);
        break;
      case 'copy':
        pasteOrCopy(false, false, s.selectedItem);
        break;
      case 'annotate':
        annotate(s.selectedItem, action.save);
        break;
      case 'editSnippet':
        openDialog('edit');
        break;
      case 'move':
        moveSelection(action.delta);
        break;
      case 'filter': {
        if (s.mode !== 'history') break;
        const at = FILTERS.indexOf(s.filter) + action.delta;
        if (at >= 0 && at < FILTERS.length) changeFilter(FILTERS[at]);
        break;
      }
      case 'togglePreview':
        togglePreview(keyCode, snapshot);
        break;
      case 'page':
        pageScroll(action.direction);
        break;
      case 'paste':
        pasteOrCopy(action.paste, action.plain, s.selectedItem);
        break;
      case 'togglePin':
        togglePin(s.selectedItem);
        break;
      case 'delete':
        deleteItem(s.selectedItem);
        break;
      case 'removeFromShelf':
        if (s.selectedItem) {
          const id = s.selectedItem.id;
          setShelf((sh) => (sh ? removeFromShelf(sh, id) : sh));
        }
        break;
      case 'release':
        call('release_pinned_launcher').catch(() => undefined);
        break;
      case 'closePreview':
        closePreviewWithMotion();
        break;
      case 'hide':
        call('hide_launcher').catch(() => undefined);
        break;
      case 'none':
        break;
    }
  };

  const onRootKeyDown = (e: React.KeyboardEvent) => {
    const snapshot = spaceSnapshot.current;
    spaceSnapshot.current = null;
    const s = S.current;
    const selection = window.getSelection();
    const decision = decideKey(
      {
        key: e.key,
        code: e.code,
        ctrlKey: e.ctrlKey,
        metaKey: e.metaKey,
        altKey: e.altKey,
        shiftKey: e.shiftKey,
        isComposing: e.nativeEvent.isComposing,
        keyCode: e.keyCode,
      },
      {
        pinned: s.shelf !== null,
        largePreview: s.largePreview,
        selectedKind: s.selectedItem?.kind ?? null,
        inSearchField: e.target === searchRef.current,
        hasTextSelection: Boolean(selection && selection.toString() !== ''),
      },
      platform,
    );
    if (!decision) return;
    if (decision.preventDefault) e.preventDefault();
    runKeyAction(decision.action, e.keyCode, snapshot);
  };

  // ---- row menu ----
  const menuItem = menu ? (displayed.find((i) => i.id === menu.itemId) ?? null) : null;
  const entries = useMemo(() => (menuItem ? menuEntries(menuItem) : []), [menuItem]);

  useEffect(() => {
    if (menu && !menuItem) setMenu(null);
  }, [menu, menuItem]);

  const runMenuEntry = (index: number) => {
    const s = S.current;
    const m = s.menu;
    if (!m) return;
    const item = s.displayed.find((i) => i.id === m.itemId);
    const entry = item ? menuEntries(item)[index] : undefined;
    setMenu(null);
    if (!item || !entry) return;
    const at = s.displayed.indexOf(item);
    if (at !== s.selectedIndex) {
      setSelected(at);
      S.current = { ...S.current, selectedIndex: at, selectedItem: item };
    }
    const action: MenuAction = entry.action;
    switch (action) {
      case 'paste':
        pasteOrCopy(true, false, item);
        break;
      case 'pastePlain':
        pasteOrCopy(true, true, item);
        break;
      case 'copy':
        pasteOrCopy(false, false, item);
        break;
      case 'expand':
        if (s.largePreview !== 'open') openPreview();
        break;
      case 'annotate':
        annotate(item, false);
        break;
      case 'saveAs':
        annotate(item, true);
        break;
      case 'edit':
        openDialog('edit');
        return;
      case 'togglePin':
        togglePin(item);
        return;
      case 'delete':
        deleteItem(item);
        return;
    }
    focusSearchSoon();
  };

  const onRootKeyDownCapture = (e: React.KeyboardEvent) => {
    const m = S.current.menu;
    if (!m) return;
    const decision = decideMenuKey({
      key: e.key,
      code: e.code,
      ctrlKey: e.ctrlKey,
      metaKey: e.metaKey,
      altKey: e.altKey,
      shiftKey: e.shiftKey,
      isComposing: e.nativeEvent.isComposing,
      keyCode: e.keyCode,
    });
    if (decision.kind === 'pass') return;
    e.stopPropagation();
    if (decision.preventDefault) e.preventDefault();
    const count = entries.length;
    if (count === 0) return;
    switch (decision.action) {
      case 'next':
        setMenu({ ...m, active: (m.active + 1) % count });
        break;
      case 'previous':
        setMenu({ ...m, active: (m.active - 1 + count) % count });
        break;
      case 'first':
        setMenu({ ...m, active: 0 });
        break;
      case 'last':
        setMenu({ ...m, active: count - 1 });
        break;
      case 'run':
        runMenuEntry(m.active);
        break;
      case 'close':
        setMenu(null);
        focusSearchSoon();
        break;
      case 'none':
        break;
    }
  };

  // ---- rows ----
  const handlersRef = useRef<RowHandlers | null>(null);
  handlersRef.current = {
    click(index, e) {
      if (e.detail > 1) return;
      const item = S.current.displayed[index];
      if (!item) return;
      if (S.current.shelf) {
        pinnedPaste(item, 'click', e.shiftKey);
        return;
      }
      setSelected(index);
      scrollPreviewTop();
      pasteOrCopy(true, e.shiftKey, item);
    },
    contextMenu(index, e) {
      e.preventDefault();
      if (S.current.shelf) return;
      const item = S.current.displayed[index];
      if (!item) return;
      setSelected(index);
      setMenu({ itemId: item.id, x: e.clientX, y: e.clientY, active: 0 });
    },
    remove(id) {
      setShelf((sh) => (sh ? removeFromShelf(sh, id) : sh));
    },
  };
  const rowHandlers = useMemo<RowHandlers>(
    () => ({
      click: (i, e) => handlersRef.current!.click(i, e),
      contextMenu: (i, e) => handlersRef.current!.contextMenu(i, e),
      remove: (id) => handlersRef.current!.remove(id),
    }),
    [],
  );

  // ---- window and document events ----
  useEffect(() => {
    const onBlur = () => {
      if (!S.current.shelf && !pinRequestInFlight.current) {
        resetForNextShow();
        prepareNextShow();
      }
    };
    const onFocus = () => {
      // A show request waiting for its list shows the palette with it.
      if (!showWait.current) markShown();
      askPermission();
    };
    const onResize = () => {
      setSize({ W: window.innerWidth, H: window.innerHeight });
      setMenu(null);
    };
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') {
        resetForNextShow();
        prepareNextShow();
      }
    };
    const onMouseDown = (e: MouseEvent) => {
      if (e.detail <= 1) swallowClicks.current = false;
      const target = e.target;
      if (S.current.shelf || !(target instanceof Element)) return;
      if (S.current.menu) {
        if (!target.closest('.row-context-menu')) {
          setMenu(null);
          e.preventDefault();
          swallowClicks.current = true;
        }
        return;
      }
      if (target.closest('.palette, .preview-panel, .snippet-panel, .row-context-menu')) return;
      e.preventDefault();
      if (S.current.dialog) return;
      if (S.current.largePreview === 'open') {
        closePreviewWithMotion();
        return;
      }
      closePreviewNow();
      call('hide_launcher').catch(() => undefined);
    };
    const swallow = (e: MouseEvent) => {
      if (!swallowClicks.current) return;
      e.stopPropagation();
      e.preventDefault();
    };
    const onWheel = (e: WheelEvent) => {
      if (!S.current.menu) return;
      const target = e.target;
      if (target instanceof Element && target.closest('.row-context-menu')) return;
      setMenu(null);
    };
    window.addEventListener('blur', onBlur);
    window.addEventListener('focus', onFocus);
    window.addEventListener('resize', onResize);
    document.addEventListener('visibilitychange', onVisibility);
    document.addEventListener('mousedown', onMouseDown);
    document.addEventListener('click', swallow, true);
    document.addEventListener('dblclick', swallow, true);
    document.addEventListener('wheel', onWheel, { passive: true });
    return () => {
      window.removeEventListener('blur', onBlur);
      window.removeEventListener('focus', onFocus);
      window.removeEventListener('resize', onResize);
      document.removeEventListener('visibilitychange', onVisibility);
      document.removeEventListener('mousedown', onMouseDown);
      document.removeEventListener('click', swallow, true);
      document.removeEventListener('dblclick', swallow, true);
      document.removeEventListener('wheel', onWheel);
    };
  }, [askPermission, call, closePreviewNow, closePreviewWithMotion, markShown, prepareNextShow, resetForNextShow]);

  // A space about to be typed is noted, so that Shift+Space can undo it when an
  // input method lets it through.
  useEffect(() => {
    const input = searchRef.current;
    if (!input) return;
    const onBeforeInput = (e: Event) => {
      const data = (e as InputEvent).data;
      const s = S.current;
      spaceSnapshot.current =
        data === ' ' || data === '\u3000'
          ? { query: input.value, selected: s.selectedIndex, rows: s.displayed.length, previewOpen: s.largePreview === 'open' }
          : null;
    };
    input.addEventListener('beforeinput', onBeforeInput);
    return () => input.removeEventListener('beforeinput', onBeforeInput);
  }, []);

  // ---- derived upkeep ----
  useEffect(() => {
    if (displayed.length > 0 && selected > displayed.length - 1) setSelected(displayed.length - 1);
  }, [displayed.length, selected]);

  useEffect(() => {
    if (largePreview !== 'closed' && !selectedItem) closePreviewNow();
  }, [largePreview, selectedItem, closePreviewNow]);

  const selectedId = selectedItem?.id ?? null;
  const selectedIsImage = selectedItem?.kind === 'image';
  useEffect(() => {
    if (selectedIsImage) loadAnnotateChunk().catch(() => undefined);
  }, [selectedId, selectedIsImage]);

  useLayoutEffect(() => {
    scrollPreviewTop();
  }, [selectedId, mode, filter, query, scrollPreviewTop]);

  useEffect(() => {
    setMenu(null);
  }, [pinned]);

  // ---- drawing ----
  const { W, H } = size;
  const geometry = paletteGeometry(W, H, pinned);
  const listKey = `${showCounter}|${pinned ? 'shelf' : 'list'}|${mode}|${filter}|${query}`;
  const selectedKind = selectedItem ? displayKind(selectedItem) : null;
  const pastedIds = shelf?.pasted ?? EMPTY_SET;

  const empty = (() => {
    let title: string;
    let hint: string | null = null;
    if (pinned) title = t('launcher.pin.empty');
    else if (!isBlank(query) && mode === 'history') {
      title = t('launcher.empty.searchHistory', { q: query });
      hint = t('launcher.empty.searchHistoryHint');
    } else if (!isBlank(query)) {
      title = t('launcher.empty.searchSnippets', { q: query });
      hint = t('launcher.empty.searchSnippetsHint');
    } else if (mode === 'snippets') title = t('launcher.empty.snippets');
    else if (filter === 'image') title = t('launcher.empty.images');
    else if (filter === 'text') title = t('launcher.empty.text');
    else title = t('launcher.empty.history');
    return (
      <div className="launcher-empty" role="status">
        <strong>{title}</strong>
        {hint && <span>{hint}</span>}
      </div>
    );
  })();

  const activeMenuEntry = menu && entries[menu.active] ? `row-menu-${entries[menu.active].action}` : undefined;
  const ariaControls = activeMenuEntry ? 'row-context-menu' : displayed.length > 0 ? 'launcher-item-list' : undefined;
  const ariaActive = activeMenuEntry ?? (selectedItem ? `launcher-row-${selectedItem.id}` : undefined);

  const previewAction = (action: PreviewAction) => {
    const item = S.current.selectedItem;
    switch (action) {
      case 'copy':
        pasteOrCopy(false, false, item);
        break;
      case 'plain':
        pasteOrCopy(true, true, item);
        break;
      case 'annotate':
        annotate(item, false);
        break;
      case 'edit':
        openDialog('edit');
        break;
      case 'togglePin':
        togglePin(item);
        break;
      case 'delete':
        deleteItem(item);
        break;
      case 'paste':
        pasteOrCopy(true, false, item);
        break;
    }
  };

  const noFocus = (e: ReactMouseEvent) => e.preventDefault();
  const modD = formatKeyLabel('Mod+D', platform);
  const modComma = formatKeyLabel('Mod+,', platform);

  return (
    <div className="launcher-root" onKeyDownCapture={onRootKeyDownCapture} onKeyDown={onRootKeyDown}>
      <main
        className="palette"
        aria-label={t('launcher.shell.label')}
        data-pinned={flag(pinned)}
        data-enter={enter}
        style={{ left: geometry.left, top: geometry.top, height: geometry.height }}
      >
        <div
          className="panel-header"
          data-draggable={flag(pinned)}
          onMouseDown={(e) => {
            if (!pinned || e.button !== 0) return;
            const target = e.target as Element;
            if (target.closest?.(".search-bar, button, input, a, [role='tab']")) return;
            e.preventDefault();
            call('begin_launcher_shelf_drag').catch(() => undefined);
          }}
        >
          {pinned && (
            <span className="panel-grip" data-tooltip={t('launcher.pin.move')}>
              <GripVertical size={16} aria-hidden="true" />
            </span>
          )}
          <label className="search-bar">
            <Search size={18} aria-hidden="true" />
            <input
              ref={searchRef}
              type="search"
              role="combobox"
              aria-label={t('launcher.search.label')}
              placeholder={t(mode === 'history' ? 'launcher.search.placeholder.history' : 'launcher.search.placeholder.snippets')}
              spellCheck={false}
              autoComplete="off"
              aria-autocomplete="list"
              aria-expanded="true"
              aria-controls={ariaControls}
              aria-activedescendant={ariaActive}
              value={query}
              onChange={(e) => changeQuery(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === 'Tab') {
                  e.preventDefault();
                  changeMode(S.current.mode === 'history' ? 'snippets' : 'history');
                }
              }}
              onMouseDown={(e) => {
                if (!pinned || document.hasFocus()) return;
                e.preventDefault();
                call('activate_pinned_launcher').then(
                  () => searchRef.current?.focus(),
                  () => undefined,
                );
              }}
            />
          </label>
          <nav className="mode-tabs" aria-label={t('launcher.nav.mode')}>
            {(['history', 'snippets'] as const).map((m) => (
              <button
                key={m}
                type="button"
                className="mode-tab"
                data-active={mode === m ? 'true' : 'false'}
                aria-pressed={mode === m}
                onMouseDown={noFocus}
                onClick={() => changeMode(m)}
              >
                {t(m === 'history' ? 'launcher.mode.history' : 'launcher.mode.snippets')}
              </button>
            ))}
          </nav>
          <button
            type="button"
            className="icon-button panel-pin"
            aria-label={t('launcher.pin.action')}
            aria-pressed={pinned}
            aria-keyshortcuts={formatAriaShortcut('Mod+D', platform)}
            data-tooltip={withKeyHint(t('launcher.pin.action'), modD)}
            onMouseDown={noFocus}
            onClick={() => askPinned(!pinned)}
          >
            <Pin size={16} aria-hidden="true" />
          </button>
          {pinned && (
            <button
              type="button"
              className="icon-button panel-close"
              aria-label={t('launcher.pin.close')}
              data-tooltip={t('launcher.pin.close')}
              onMouseDown={noFocus}
              onClick={() => askPinned(false)}
            >
              <X size={16} aria-hidden="true" />
            </button>
          )}
        </div>
        <div className="palette-body">
          <div className="side-panel">
            {permissionNeeded && (
              <section className="recovery-notice" role="status" aria-label={t('launcher.accessibility.label')}>
                <span className="recovery-notice-message">{t('launcher.accessibility.message')}</span>
                <button
                  type="button"
                  className="button ghost"
                  onMouseDown={noFocus}
                  onClick={() => call('open_accessibility_settings').catch(() => undefined)}
                >
                  {t('launcher.accessibility.openSettings')}
                </button>
              </section>
            )}
            {recovery && (
              <section className="recovery-notice" role="status" aria-label={t('launcher.recovery.label')}>
                <span className="recovery-notice-message">{String(recovery.message ?? '')}</span>
                <button
                  type="button"
                  className="icon-button recovery-notice-close"
                  aria-label={t('launcher.recovery.close')}
                  onMouseDown={noFocus}
                  onClick={() => setRecovery(null)}
                >
                  <X size={14} aria-hidden="true" />
                </button>
              </section>
            )}
            <div className="panel-subbar">
              {mode === 'history' && (
                <div className="history-filter" role="group" aria-label={t('launcher.filter.label')}>
                  {FILTERS.map((f, i) => (
                    <span key={f} className="history-filter-item">
                      {i > 0 && <span className="history-filter-dot" aria-hidden="true" />}
                      <button
                        type="button"
                        className="history-filter-option"
                        data-active={filter === f ? 'true' : 'false'}
                        aria-pressed={filter === f}
                        onMouseDown={noFocus}
                        onClick={() => changeFilter(f)}
                      >
                        {t(`launcher.filter.${f}`)}
                      </button>
                    </span>
                  ))}
                </div>
              )}
              {mode === 'snippets' && !pinned && (
                <button
                  type="button"
                  id="launcher-add-snippet"
                  className="subbar-add"
                  onMouseDown={noFocus}
                  onClick={() => openDialog('create')}
                >
                  <Plus size={14} aria-hidden="true" />
                  {t('launcher.action.addSnippet')}
                </button>
              )}
              <span className="subbar-spacer" />
              {pinned && mode === 'history' && shelf.newCopies > 0 && (
                <button
                  type="button"
                  className="subbar-new-copies"
                  onMouseDown={noFocus}
                  onClick={() => void search(mode, query, filter, 'refresh')}
                >
                  {t('launcher.pin.newCopies', { n: shelf.newCopies })}
                </button>
              )}
              <span className="subbar-count">
                {t(displayed.length === 1 ? 'launcher.count.one' : 'launcher.count.other', { count: displayed.length })}
              </span>
            </div>
            <ItemList
              items={displayed}
              selectedIndex={selectedIndex}
              pinned={pinned}
              pastedIds={pastedIds}
              copiedId={toast?.itemId ?? null}
              query={fixedLists ? query : (answered[mode] ?? query)}
              language={language}
              t={t}
              platform={platform}
              handlers={rowHandlers}
              label={t(pinned ? 'launcher.list.shelf' : mode === 'history' ? 'launcher.list.history' : 'launcher.list.snippets')}
              listKey={listKey}
              empty={empty}
            />
            {toast && (
              <div key={toast.serial} className="copy-toast" role="status" aria-live="polite" data-kind={toast.kind}>
                <Check className="copy-toast-icon" size={16} aria-hidden="true" />
                <span className="copy-toast-title">
                  {t(toast.kind === 'copied' ? 'launcher.copy.copied' : 'launcher.copy.pasteFailed')}
                </span>
                <span className="copy-toast-hint">{t('launcher.copy.pasteHint', { key: formatKeyLabel('Mod+V', platform) })}</span>
              </div>
            )}
            <footer className="panel-footer" data-pinned={flag(pinned)}>
              <div className="panel-footer-hints" role="group" aria-label={t('launcher.shortcuts.label')}>
                {pinned ? (
                  <span className="panel-footer-status">{t('launcher.pin.status')}</span>
                ) : (
                  <>
                    <Hint keys="↑↓" label={t('launcher.hint.select')} />
                    <Hint keys={formatKeyLabel('Enter', platform)} label={t('launcher.hint.paste')} />
                    <Hint keys="⇧Space" label={t('launcher.hint.preview')} />
                  </>
                )}
              </div>
              {pinned ? (
                <Hint keys={formatKeyLabel('Ctrl+Alt+1〜9', platform)} label={t('launcher.hint.shelfPaste')} />
              ) : (
                <Hint keys={modD} label={t('launcher.hint.pin')} />
              )}
              <button
                type="button"
                className="icon-button panel-settings"
                aria-label={t('common.settings')}
                aria-keyshortcuts={formatAriaShortcut('Mod+,', platform)}
                data-tooltip={withKeyHint(t('common.settings'), modComma)}
                data-tooltip-placement="above"
                onMouseDown={noFocus}
                onClick={() => call('open_settings_window').catch(() => undefined)}
              >
                <Settings size={16} aria-hidden="true" />
              </button>
            </footer>
          </div>
          {!pinned &&
            (selectedItem ? (
              <PreviewPanel
                key={selectedItem.id}
                ref={paneBodyRef}
                variant="pane"
                item={selectedItem}
                kind={selectedKind!}
                closing={false}
                position={selectedIndex + 1}
                count={displayed.length}
                W={W}
                H={H}
                language={language}
                t={t}
                platform={platform}
                onAction={previewAction}
                onClose={closePreviewWithMotion}
                onReleaseFocus={() => searchRef.current?.focus()}
              />
            ) : (
              <div className="preview-pane-empty" />
            ))}
        </div>
        {dialog && <div className="panel-scrim" onMouseDown={(e) => e.preventDefault()} />}
      </main>
      <div className="preview-slot">
        {dialog ? (
          <SnippetDialog
            mode={dialog.mode}
            initial={dialog.initial}
            groups={dialog.groups}
            t={t}
            platform={platform}
            onCancel={closeDialog}
            onSave={saveSnippet}
            onDelete={deleteSnippet}
          />
        ) : largePreview !== 'closed' && selectedItem && !pinned ? (
          <PreviewPanel
            key={selectedItem.id}
            ref={largeBodyRef}
            variant="large"
            item={selectedItem}
            kind={selectedKind!}
            closing={largePreview === 'closing'}
            position={selectedIndex + 1}
            count={displayed.length}
            W={W}
            H={H}
            language={language}
            t={t}
            platform={platform}
            onAction={previewAction}
            onClose={closePreviewWithMotion}
            onReleaseFocus={() => searchRef.current?.focus()}
          />
        ) : null}
      </div>
      {menu && menuItem && (
        <RowMenu
          entries={entries}
          x={menu.x}
          y={menu.y}
          active={menu.active}
          W={W}
          H={H}
          t={t}
          platform={platform}
          onPoint={(i) => setMenu((m) => (m ? { ...m, active: i } : m))}
          onRun={runMenuEntry}
        />
      )}
    </div>
  );
}

const EMPTY_SET: ReadonlySet<string> = new Set();

function Hint({ keys, label }: { keys: string; label: string }) {
  return (
    <span className="shortcut-hint">
      <kbd className="shortcut-key">{keys}</kbd>
      <span>{label}</span>
    </span>
  );
}
