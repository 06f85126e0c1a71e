// @vitest-environment node
// The launcher's store without a page: each case runs a sequence of actions,
// backend events and passing time against the fake backend, and names the
// state it must reach and the commands it must have sent.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Bridge } from '../shell/bridge';
import { FakeBackend, imageItem, snippetItem, textItem, type FakeBackendState } from '../testing/fakeBackend';
import type { LauncherItemDto } from '../shell/types';
import { launcherCommands } from './api';
import { createLauncherStore, type LauncherAction, type LauncherHost, type LauncherState } from './store';

afterEach(() => {
  vi.useRealTimers();
});

const texts = (n: number) => Array.from({ length: n }, (_, i) => textItem(`item ${i + 1}`, { id: `t${i + 1}` }));

type Step =
  | LauncherAction
  | { emit: string; payload?: unknown }
  | { wait: number }
  /** Answers of this command wait until released. */
  | { hold: string }
  /** Answers a held call (the oldest unless `at` says which), from the backend as it is then. */
  | { release: string; at?: number }
  | { backend: (b: FakeBackend) => void }
  | { stop: true };

interface Case {
  name: string;
  backend?: FakeBackendState;
  steps: Step[];
  /** Parts of what is seen at the end (see `seen`); `sent` lists every call of the commands it names. */
  reach: Record<string, unknown>;
}

const ids = (items: LauncherItemDto[]) => items.map((i) => i.id);

function seen(s: LauncherState, backend: FakeBackend, host: RecordingHost, sentOf: string[]) {
  return {
    mode: s.mode,
    query: s.query,
    filter: s.filter,
    rows: ids(s.displayed),
    selected: s.selectedItem?.id ?? null,
    largePreview: s.largePreview,
    menu: s.menu ? { item: s.menu.itemId, active: s.menu.active } : null,
    toast: s.toast ? { kind: s.toast.kind, item: s.toast.itemId } : null,
    enter: s.enter ?? null,
    shelf: s.shelf
      ? { rows: ids(s.displayed), pasted: [...s.shelf.pasted], removed: [...s.shelf.removed], newCopies: s.shelf.newCopies }
      : null,
    dialog: s.dialog
      ? {
          mode: s.dialog.mode,
          form: s.dialog.form,
          errors: s.dialog.errors,
          formError: s.dialog.formError,
          busy: s.dialog.busy,
          armed: s.dialog.armed,
          groups: s.dialog.groups,
        }
      : null,
    permissionNeeded: s.permissionNeeded,
    recovery: s.recovery?.message ?? null,
    marked: s.marked,
    sent: Object.fromEntries(sentOf.map((cmd) => [cmd, backend.callsOf(cmd)])),
    focused: host.focused,
    preloaded: host.preloaded,
  };
}

class RecordingHost implements LauncherHost {
  focused = 0;
  preloaded = 0;
  hidden = false;
  inPreview = false;
  frames: (() => void)[] = [];
  focusSearch() {
    this.focused += 1;
  }
  nextFrame(fn: () => void) {
    this.frames.push(fn);
  }
  scrollPreviewTop() {}
  pagePreview() {}
  focusInPreview() {
    return this.inPreview;
  }
  pageHidden() {
    return this.hidden;
  }
  preloadAnnotate() {
    this.preloaded += 1;
  }
}

async function play(c: Case) {
  vi.useFakeTimers();
  const backend = new FakeBackend(c.backend ?? {});
  const bridge = new Bridge(backend);
  backend.deliver = (handler, record) => bridge.deliver(handler, record);
  const host = new RecordingHost();
  const store = createLauncherStore({
    api: launcherCommands((cmd, args) => bridge.invoke(cmd, args)),
    listen: (event, handler) => bridge.listen(event, handler),
    host,
    size: { W: 1200, H: 800 },
  });
  const held = new Map<string, (() => void)[]>();
  const settle = async () => {
    for (let i = 0; i < 4; i++) {
      await vi.advanceTimersByTimeAsync(0);
      const frames = host.frames.splice(0);
      for (const frame of frames) frame();
    }
  };
  let stop: (() => void) | null = store.start();
  await settle();
  host.focused = 0;
  for (const step of c.steps) {
    if ('type' in step) store.dispatch(step);
    else if ('emit' in step) backend.emit(step.emit, step.payload ?? null);
    else if ('wait' in step) await vi.advanceTimersByTimeAsync(step.wait);
    else if ('hold' in step) {
      const cmd = step.hold;
      held.set(cmd, []);
      backend.on(cmd, (args, b) => new Promise((answer) => held.get(cmd)!.push(() => answer(b.standard(cmd, args)))));
    } else if ('release' in step) {
      const queue = held.get(step.release)!;
      queue.splice(step.at ?? 0, 1)[0]();
    } else if ('backend' in step) step.backend(backend);
    else if ('stop' in step) {
      stop?.();
      stop = null;
    }
    await settle();
  }
  const sentOf = Object.keys((c.reach.sent as Record<string, unknown>) ?? {});
  const result = seen(store.getState(), backend, host, sentOf);
  stop?.();
  return result;
}

const show: Step = { type: 'showRequested' };
const key = (action: Extract<LauncherAction, { type: 'key' }>['action'], keyCode?: number): Step => ({ type: 'key', action, keyCode });
const down = key({ type: 'move', delta: 1 });
const pin: Step[] = [{ type: 'askPinned', pinned: true }, { emit: 'launcher-pinned-changed', payload: { pinned: true } }];
const unpin: Step = { emit: 'launcher-pinned-changed', payload: { pinned: false } };

const cases: Case[] = [
  // ---- search and lists ----
  {
    name: 'starts with the history, the notices and the focus in the search field',
    backend: {
      history: texts(2),
      permissionNeeded: true,
      recoveryNotice: { kind: 'database_recovered', message: 'moved aside', quarantinedPaths: [] },
    },
    steps: [],
    reach: {
      mode: 'history',
      rows: ['t1', 't2'],
      selected: 't1',
      permissionNeeded: true,
      recovery: 'moved aside',
      sent: { search_items: [{ mode: 'history', query: '', kindFilter: 'all' }] },
    },
  },
  {
    name: 'a notice raised while running shows, also after the one of the start was closed',
    backend: { recoveryNotice: { kind: 'database_recovered', message: 'moved aside', quarantinedPaths: [] } },
    steps: [
      { type: 'closeRecovery' },
      { emit: 'recovery_notice', payload: { kind: 'store_unwritable', message: 'cannot be saved', quarantinedPaths: [] } },
    ],
    reach: { recovery: 'cannot be saved', sent: { get_recovery_notice: [{}] } },
  },
  {
    name: 'an answer overtaken by a later search of its mode is not drawn',
    backend: { history: [textItem('abc', { id: 'a' }), textItem('xyz', { id: 'x' })] },
    steps: [{ hold: 'search_items' }, { type: 'query', query: 'a' }, { type: 'query', query: 'x' }, { release: 'search_items', at: 1 }, { release: 'search_items' }],
    reach: { query: 'x', rows: ['x'], marked: 'x' },
  },
  {
    name: 'a list put in place on hiding counts as the latest search: an earlier one still under way is not drawn',
    backend: { history: [textItem('abc', { id: 'a' }), textItem('xyz', { id: 'x' })] },
    steps: [{ hold: 'search_items' }, { type: 'query', query: 'abc' }, { type: 'windowBlur' }, { release: 'search_items' }],
    reach: { query: '', rows: ['a', 'x'], marked: '', enter: 'pending' },
  },
  {
    name: 'a ready list drawn by a show request counts as the latest search: an earlier one still under way is not drawn',
    backend: { history: [textItem('abc', { id: 'a' }), textItem('xyz', { id: 'x' })] },
    steps: [{ hold: 'search_items' }, { type: 'query', query: 'abc' }, show, { release: 'search_items' }],
    reach: { query: '', rows: ['a', 'x'], marked: '', sent: { search_items: [{ query: '' }, { query: 'abc' }] } },
  },
  {
    name: 'rows mark the query they answer until the next answer comes',
    backend: { history: [textItem('abc', { id: 'a' })] },
    steps: [{ type: 'query', query: 'ab' }, { hold: 'search_items' }, { type: 'query', query: 'abc' }],
    reach: { query: 'abc', marked: 'ab', rows: ['a'] },
  },
  {
    name: 'typing starts at the first row with the large preview and the menu closed',
    backend: { history: texts(3) },
    steps: [down, { type: 'rowMenu', index: 2, x: 5, y: 5 }, key({ type: 'togglePreview' }), { type: 'query', query: 'item' }],
    reach: { selected: 't1', largePreview: 'closed', menu: null },
  },
  {
    name: 'a failed search keeps the list',
    backend: { history: texts(2) },
    steps: [{ backend: (b) => b.fail('search_items') }, { type: 'query', query: 'zzz' }],
    reach: { query: 'zzz', rows: ['t1', 't2'] },
  },
  {
    name: 'the selection moves to the last row when the list shrinks',
    backend: { history: texts(5) },
    steps: [down, down, down, down, { backend: (b) => b.history.splice(3, 2) }, { emit: 'history_updated' }],
    reach: { rows: ['t1', 't2', 't3'], selected: 't3' },
  },
  {
    name: 'the arrows stop at the ends',
    backend: { history: texts(2) },
    steps: [key({ type: 'move', delta: -1 }), down, down, down],
    reach: { selected: 't2' },
  },
  {
    name: 'a mode change empties the query, resets the filter and searches the other list',
    backend: { history: texts(1), snippets: [snippetItem('S', 's', { id: 's1' })] },
    steps: [{ type: 'filter', filter: 'image' }, { type: 'query', query: 'q' }, { type: 'otherMode' }],
    reach: {
      mode: 'snippets',
      query: '',
      filter: 'all',
      rows: ['s1'],
      focused: 2,
      sent: {
        search_items: [
          { mode: 'history', query: '', kindFilter: 'all' },
          { mode: 'history', query: '', kindFilter: 'image' },
          { mode: 'history', query: 'q', kindFilter: 'image' },
          { mode: 'snippets', query: '', kindFilter: 'all' },
        ],
      },
    },
  },
  {
    name: 'Mod+arrows move the kind filter and stop at the ends; snippets mode has none',
    steps: [key({ type: 'filter', delta: 1 }), key({ type: 'filter', delta: 1 }), key({ type: 'filter', delta: 1 }), { type: 'mode', mode: 'snippets' }, key({ type: 'filter', delta: -1 })],
    reach: { mode: 'snippets', filter: 'all', sent: { search_items: [{}, { kindFilter: 'text' }, { kindFilter: 'image' }, { mode: 'snippets' }] } },
  },
  {
    name: 'a list event searches only its own mode',
    backend: { history: texts(1) },
    steps: [{ type: 'otherMode' }, { emit: 'history_updated' }, { emit: 'snippets_updated' }],
    reach: { sent: { search_items: [{ mode: 'history' }, { mode: 'snippets' }, { mode: 'snippets' }] } },
  },
  {
    name: 'snippets are shown by group: pinned first, then groups in numeric order, no group last',
    backend: {
      snippets: [
        snippetItem('a', 'x', { id: 'none' }),
        snippetItem('b', 'x', { id: 'g10', groupName: 'Group 10' }),
        snippetItem('c', 'x', { id: 'g2', groupName: 'Group 2' }),
        snippetItem('d', 'x', { id: 'pinned', isPinned: true, groupName: 'Group 10' }),
      ],
    },
    steps: [{ type: 'mode', mode: 'snippets' }],
    reach: { rows: ['pinned', 'g2', 'g10', 'none'] },
  },

  // ---- the show-and-hide cycle ----
  {
    name: 'hidden, list events wait; a show request enters together with the fresh list',
    backend: { history: texts(1) },
    steps: [
      { type: 'windowBlur' },
      { backend: (b) => b.copy('fresh') },
      { emit: 'history_updated' },
      { hold: 'search_items' },
      show,
    ],
    reach: { enter: 'pending', rows: ['t1'], sent: { search_items: [{}, { mode: 'history', query: '' }] } },
  },
  {
    name: 'a show request whose list is late enters after 250 ms without it',
    backend: { history: texts(1) },
    steps: [{ type: 'windowBlur' }, { emit: 'history_updated' }, { hold: 'search_items' }, show, { wait: 249 }],
    reach: { enter: 'pending' },
  },
  {
    name: 'a show request whose list is late enters after 250 ms without it (at 250 ms)',
    backend: { history: texts(1) },
    steps: [{ type: 'windowBlur' }, { emit: 'history_updated' }, { hold: 'search_items' }, show, { wait: 250 }],
    reach: { enter: 'shown', rows: ['t1'] },
  },
  {
    name: 'a list that comes after the launcher hid again does not show the palette',
    backend: { history: texts(1) },
    steps: [{ type: 'windowBlur' }, { emit: 'history_updated' }, { hold: 'search_items' }, show, { type: 'windowBlur' }, { release: 'search_items' }, { wait: 300 }],
    reach: { enter: 'pending' },
  },
  {
    name: 'a show request after a hide with nothing changed draws the prepared list without searching',
    backend: { history: texts(2) },
    steps: [{ type: 'query', query: 'item 2' }, { type: 'windowBlur' }, show],
    reach: { enter: 'shown', query: '', rows: ['t1', 't2'], sent: { search_items: [{ query: '' }, { query: 'item 2' }] } },
  },
  {
    name: 'a show request closes the large preview and starts over in history',
    backend: { history: texts(3), snippets: [snippetItem('S', 's')] },
    steps: [{ type: 'mode', mode: 'snippets' }, key({ type: 'togglePreview' }), show],
    reach: { mode: 'history', query: '', largePreview: 'closed', selected: 't1', enter: 'shown' },
  },
  {
    name: 'the page becoming hidden resets for the next show and runs the deferred copy',
    backend: { history: texts(1) },
    steps: [key({ type: 'copy' }), { type: 'pageHidden' }],
    reach: { enter: 'pending', toast: null, sent: { paste_item: [{ id: 't1', paste: false }] } },
  },
  {
    name: 'a list that changed while hidden is searched when the window gains focus',
    backend: { history: texts(1) },
    // The history changed too, so hiding leaves the snippets in place.
    steps: [{ type: 'otherMode' }, { emit: 'history_updated' }, { type: 'windowBlur' }, { emit: 'snippets_updated' }, { type: 'windowFocus' }],
    reach: { mode: 'snippets', enter: 'shown', sent: { search_items: [{ mode: 'history' }, { mode: 'snippets' }, { mode: 'snippets' }] } },
  },
  {
    name: 'only the answer to the latest permission ask is applied',
    backend: { permissionNeeded: true },
    steps: [
      { hold: 'paste_permission_needed' },
      { type: 'windowFocus' },
      { type: 'windowFocus' },
      { backend: (b) => (b.permissionNeeded = false) },
      { release: 'paste_permission_needed', at: 1 },
      { backend: (b) => (b.permissionNeeded = true) },
      { release: 'paste_permission_needed' },
    ],
    reach: { permissionNeeded: false },
  },
  {
    name: 'answers that come after the stop are dropped',
    backend: { history: texts(1) },
    steps: [{ hold: 'search_items' }, { type: 'query', query: 'item' }, { stop: true }, { release: 'search_items' }],
    reach: { query: 'item', marked: '' },
  },

  // ---- actions on items ----
  {
    name: 'a copy shows its toast at once and is sent 450 ms later',
    backend: { history: texts(1) },
    steps: [key({ type: 'copy' }), { wait: 449 }],
    reach: { toast: { kind: 'copied', item: 't1' }, sent: { paste_item: [] } },
  },
  {
    name: 'a paste sends the pending copy first',
    backend: { history: texts(2) },
    steps: [key({ type: 'paste', paste: false, plain: true }), down, key({ type: 'paste', paste: true, plain: false })],
    reach: {
      sent: {
        paste_item: [
          { id: 't1', paste: false, asPlainText: true },
          { id: 't2', paste: true, asPlainText: false },
        ],
      },
    },
  },
  {
    name: 'the toast clears after 2500 ms',
    backend: { history: texts(1) },
    steps: [key({ type: 'copy' }), { wait: 2500 }],
    reach: { toast: null, sent: { paste_item: [{ paste: false }] } },
  },
  {
    name: 'a failed deferred copy clears its toast',
    backend: { history: texts(1) },
    steps: [{ backend: (b) => b.fail('paste_item') }, key({ type: 'copy' }), { wait: 450 }],
    reach: { toast: null },
  },
  {
    name: 'Enter on an empty list does nothing',
    steps: [key({ type: 'paste', paste: true, plain: false })],
    reach: { sent: { paste_item: [] } },
  },
  {
    name: 'a pin toggle searches again and keeps the item selected',
    backend: { history: texts(3) },
    steps: [down, down, key({ type: 'togglePin' })],
    reach: { rows: ['t3', 't1', 't2'], selected: 't3', sent: { set_item_pinned: [{ mode: 'history', id: 't3', pinned: true }] } },
  },
  {
    name: 'a deletion keeps the selected place',
    backend: { history: texts(3) },
    steps: [down, key({ type: 'delete' })],
    reach: { rows: ['t1', 't3'], selected: 't3', sent: { delete_item: [{ mode: 'history', id: 't2' }] } },
  },
  {
    name: 'selecting an image loads the annotate view ahead; E and Mod+S open it',
    backend: { history: [textItem('t', { id: 'a' }), imageItem({ id: 'img' })] },
    steps: [down, key({ type: 'annotate', save: false }), key({ type: 'annotate', save: true })],
    reach: { preloaded: 3, sent: { open_annotate_window: [{ id: 'img' }, { id: 'img', action: 'save' }] } },
  },
  {
    name: 'annotate does nothing for a text',
    backend: { history: texts(1) },
    steps: [key({ type: 'annotate', save: false })],
    reach: { preloaded: 0, sent: { open_annotate_window: [] } },
  },
  {
    name: 'Escape hides; with the large preview open it closes it with motion first',
    backend: { history: texts(1) },
    steps: [key({ type: 'togglePreview' }), key({ type: 'closePreview' }), { wait: 79 }],
    reach: { largePreview: 'closing', sent: { hide_launcher: [] } },
  },
  {
    name: 'a closing preview is closed 80 ms later',
    backend: { history: texts(1) },
    steps: [key({ type: 'togglePreview' }), key({ type: 'closePreview' }), { wait: 80 }, key({ type: 'hide' })],
    reach: { largePreview: 'closed', sent: { hide_launcher: [{}] } },
  },
  {
    name: 'a press on the transparent area closes the preview first, then hides',
    backend: { history: texts(1) },
    steps: [key({ type: 'togglePreview' }), { type: 'pressOutside' }, { wait: 80 }, { type: 'pressOutside' }],
    reach: { largePreview: 'closed', sent: { hide_launcher: [{}] } },
  },
  {
    name: 'the large preview closes when the list loses its rows',
    backend: { history: texts(1) },
    steps: [key({ type: 'togglePreview' }), { backend: (b) => b.history.splice(0) }, { emit: 'history_updated' }],
    reach: { rows: [], largePreview: 'closed' },
  },
  {
    name: 'Shift+Space with a space an input method let through undoes it and opens the preview',
    backend: { history: [textItem('alpha', { id: 'a' }), textItem('beta', { id: 'b' })] },
    steps: [
      { type: 'query', query: 'a' },
      { type: 'beforeInput', data: ' ', value: 'a' },
      { type: 'query', query: 'a ' },
      key({ type: 'togglePreview' }, 229),
    ],
    reach: { query: 'a', largePreview: 'open', sent: { search_items: [{ query: '' }, { query: 'a' }, { query: 'a ' }, { query: 'a' }] } },
  },
  {
    name: 'any key press ends a noted space',
    backend: { history: texts(1) },
    steps: [{ type: 'beforeInput', data: ' ', value: '' }, key({ type: 'none' }), key({ type: 'togglePreview' }, 229)],
    reach: { query: '', largePreview: 'open' },
  },

  // ---- the row menu ----
  {
    name: 'the row menu opens on its row with the first entry active and wraps upward to delete',
    backend: { history: texts(2) },
    steps: [{ type: 'rowMenu', index: 1, x: 50, y: 60 }, { type: 'menuKey', action: 'previous' }],
    reach: { selected: 't2', menu: { item: 't2', active: 5 } },
  },
  {
    name: 'running a menu entry closes the menu, acts on its row and gives the search field the keyboard',
    backend: { history: texts(2) },
    steps: [{ type: 'rowMenu', index: 1, x: 5, y: 5 }, { type: 'menuKey', action: 'last' }, { type: 'menuKey', action: 'run' }],
    reach: { menu: null, rows: ['t1'], focused: 2, sent: { delete_item: [{ id: 't2' }], paste_item: [] } },
  },
  {
    name: 'the menu entry "expand" opens the large preview and "pastePlain" pastes plain text',
    backend: { history: texts(2) },
    steps: [{ type: 'rowMenu', index: 0, x: 5, y: 5 }, { type: 'menuRun', index: 3 }, { type: 'rowMenu', index: 1, x: 5, y: 5 }, { type: 'menuRun', index: 1 }],
    reach: { largePreview: 'open', selected: 't2', sent: { paste_item: [{ id: 't2', paste: true, asPlainText: true }] } },
  },
  {
    name: 'the menu closes with Escape, on a resize, on a wheel and on a press outside',
    backend: { history: texts(2) },
    steps: [
      { type: 'rowMenu', index: 0, x: 5, y: 5 },
      { type: 'menuKey', action: 'close' },
      { type: 'rowMenu', index: 0, x: 5, y: 5 },
      { type: 'resize', W: 900, H: 700 },
      { type: 'rowMenu', index: 0, x: 5, y: 5 },
      { type: 'wheelOutsideMenu' },
      { type: 'rowMenu', index: 0, x: 5, y: 5 },
      { type: 'pressOutsideMenu' },
    ],
    reach: { menu: null, sent: { hide_launcher: [] } },
  },
  {
    name: 'the menu closes when its item leaves the list',
    backend: { history: texts(2) },
    steps: [{ type: 'rowMenu', index: 1, x: 5, y: 5 }, { backend: (b) => b.history.splice(1, 1) }, { emit: 'history_updated' }],
    reach: { menu: null, rows: ['t1'] },
  },
  {
    name: 'the preview buttons run the same actions as the menu',
    backend: { history: texts(2) },
    steps: [down, { type: 'preview', action: 'pastePlain' }, { type: 'preview', action: 'togglePin' }],
    reach: {
      selected: 't2',
      sent: { paste_item: [{ id: 't2', paste: true, asPlainText: true }], set_item_pinned: [{ id: 't2', pinned: true }] },
    },
  },

  // ---- the shelf ----
  {
    name: 'pinning keeps the displayed list as the shelf and closes the previews, the menu and the dialog',
    backend: { history: texts(3) },
    steps: [key({ type: 'togglePreview' }), ...pin],
    reach: {
      largePreview: 'closed',
      shelf: { rows: ['t1', 't2', 't3'], pasted: [], removed: [], newCopies: 0 },
      sent: { set_launcher_pinned: [{ pinned: true }] },
    },
  },
  {
    name: 'a shelf digit pastes its row; digits past the list, not integers or while unpinned do nothing',
    backend: { history: texts(5) },
    steps: [
      { emit: 'shelf-digit-pressed', payload: { digit: 1 } },
      ...pin,
      { emit: 'shelf-digit-pressed', payload: { digit: 3 } },
      { emit: 'shelf-digit-pressed', payload: { digit: 9 } },
      { emit: 'shelf-digit-pressed', payload: { digit: '2' } },
      { emit: 'launcher-pinned-changed', payload: { pinned: true } },
    ],
    reach: {
      shelf: { pasted: ['t3'] },
      sent: { paste_pinned_item: [{ mode: 'history', id: 't3', asPlainText: false, source: 'hotkey' }] },
    },
  },
  {
    name: 'a shelf paste that could only copy shows its toast',
    backend: { history: texts(2), pinnedPasteOutcome: 'copiedOnly' },
    steps: [...pin, { type: 'rowClick', index: 1, detail: 1, shift: true }],
    reach: {
      toast: { kind: 'pasteFailed', item: 't2' },
      shelf: { pasted: [] },
      sent: { paste_pinned_item: [{ id: 't2', asPlainText: true, source: 'click' }] },
    },
  },
  {
    name: 'Enter on the shelf pastes and marks the row; a copy there shows the toast at once',
    backend: { history: texts(2) },
    // Answered without the backend's own hiding, which would end the shelf.
    steps: [...pin, { backend: (b) => b.on('paste_item', () => null) }, key({ type: 'paste', paste: true, plain: false }), down, key({ type: 'copy' })],
    reach: { toast: { kind: 'copied', item: 't2' }, shelf: { pasted: ['t1'] }, sent: { paste_item: [{ id: 't1' }, { id: 't2', paste: false }] } },
  },
  {
    name: 'the shelf counts new copies, not removed rows, and adds them on request',
    backend: { history: texts(3) },
    steps: [
      ...pin,
      { type: 'shelfRemove', id: 't2' },
      { backend: (b) => b.copy('fresh') },
      { emit: 'history_updated' },
    ],
    reach: { shelf: { rows: ['t1', 't3'], removed: ['t2'], newCopies: 1 } },
  },
  {
    name: 'adding the new copies replaces the shelf and keeps removed rows out',
    backend: { history: texts(3) },
    steps: [...pin, key({ type: 'removeFromShelf' }), { backend: (b) => b.copy('fresh') }, { emit: 'history_updated' }, { type: 'addNewCopies' }],
    reach: { shelf: { removed: ['t1'], newCopies: 0 }, sent: { delete_item: [] } },
  },
  {
    name: 'a pin toggle on the shelf patches its row',
    backend: { history: texts(2) },
    steps: [...pin, down, key({ type: 'togglePin' })],
    reach: { shelf: { rows: ['t1', 't2'] }, selected: 't2' },
  },
  {
    name: 'the shelf is not reset by losing focus, nor by losing it while the pin request is answered',
    backend: { history: texts(2) },
    steps: [{ hold: 'set_launcher_pinned' }, { type: 'askPinned', pinned: true }, { type: 'windowBlur' }, { release: 'set_launcher_pinned' }, { emit: 'launcher-pinned-changed', payload: { pinned: true } }, { type: 'windowBlur' }],
    reach: { enter: null, shelf: { rows: ['t1', 't2'] } },
  },
  {
    name: 'a failed pin request leaves the launcher to be reset on blur',
    backend: { history: texts(2), launcherVisible: false },
    steps: [{ type: 'askPinned', pinned: true }, { type: 'windowBlur' }],
    reach: { enter: 'pending', shelf: null },
  },
  {
    name: 'an unpinning after a show request does not reset the freshly shown launcher',
    backend: { history: texts(2) },
    steps: [...pin, show, unpin],
    reach: { shelf: null, enter: 'shown', mode: 'history' },
  },
  {
    name: 'an unpinning alone resets for the next show and clears the toast',
    backend: { history: texts(2), pinnedPasteOutcome: 'copiedOnly' },
    steps: [...pin, { type: 'rowClick', index: 0, detail: 1, shift: false }, unpin],
    reach: { shelf: null, enter: 'pending', toast: null },
  },
  {
    name: 'on the shelf Escape releases it and the closing button unpins',
    backend: { history: texts(1) },
    steps: [...pin, key({ type: 'release' }), { type: 'askPinned', pinned: false }],
    reach: { sent: { release_pinned_launcher: [{}], set_launcher_pinned: [{ pinned: true }, { pinned: false }] } },
  },
  {
    name: 'a double click pastes once',
    backend: { history: texts(2) },
    steps: [{ type: 'rowClick', index: 1, detail: 1, shift: false }, { type: 'rowClick', index: 1, detail: 2, shift: false }],
    reach: { selected: 't2', sent: { paste_item: [{ id: 't2', paste: true, asPlainText: false }] } },
  },
  {
    name: 'the shelf opens no menu and no dialog',
    backend: { history: texts(2) },
    steps: [...pin, { type: 'rowMenu', index: 0, x: 5, y: 5 }, { type: 'openDialog', mode: 'create' }],
    reach: { menu: null, dialog: null },
  },

  // ---- the snippet dialog ----
  {
    name: 'the dialog offers the most used groups and checks trimmed fields before sending',
    backend: { snippets: ['A', 'B', 'B'].map((g, i) => snippetItem(`s${i}`, 'x', { groupName: g })) },
    steps: [{ type: 'mode', mode: 'snippets' }, { type: 'openDialog', mode: 'create' }, { type: 'dialogEdit', field: 'title', value: '  ' }, { type: 'dialogSave' }],
    reach: {
      dialog: {
        mode: 'create',
        groups: ['B', 'A'],
        errors: { title: 'snippet.error.titleRequired', content: 'snippet.error.contentRequired' },
        busy: false,
      },
      sent: { create_snippet: [] },
    },
  },
  {
    name: 'editing a field clears its error only',
    steps: [{ type: 'openDialog', mode: 'create' }, { type: 'dialogSave' }, { type: 'dialogEdit', field: 'title', value: 'T' }],
    reach: { dialog: { errors: { title: null, content: 'snippet.error.contentRequired' } } },
  },
  {
    name: 'a created snippet is shown selected in snippets mode and the search field gets the keyboard',
    backend: { snippets: [snippetItem('Older', 'o', { id: 'old' })] },
    steps: [
      { type: 'mode', mode: 'snippets' },
      { type: 'openDialog', mode: 'create' },
      { type: 'dialogEdit', field: 'title', value: ' New ' },
      { type: 'dialogEdit', field: 'content', value: '\n body \n' },
      { type: 'dialogEdit', field: 'groupName', value: '   ' },
      { type: 'dialogSecret' },
      { type: 'dialogSave' },
    ],
    reach: {
      dialog: null,
      mode: 'snippets',
      rows: [expect.any(String), 'old'],
      focused: 2,
      sent: { create_snippet: [{ input: { title: 'New', content: 'body', isSecret: true } }] },
    },
  },
  {
    name: 'a failed save keeps the dialog open with its fixed text',
    steps: [
      { type: 'openDialog', mode: 'create' },
      { type: 'dialogEdit', field: 'title', value: 'T' },
      { type: 'dialogEdit', field: 'content', value: 'B' },
      { backend: (b) => b.fail('create_snippet', { message: 'snippet title is required' }) },
      { type: 'dialogSave' },
    ],
    reach: { dialog: { formError: { key: 'snippet.error.save' }, busy: false } },
  },
  {
    name: 'deleting needs two clicks; leaving the button disarms it',
    backend: { snippets: [snippetItem('One', 'first', { id: 's1', groupName: 'G' })] },
    steps: [
      { type: 'mode', mode: 'snippets' },
      key({ type: 'togglePreview' }),
      key({ type: 'editSnippet' }),
      { type: 'dialogDelete' },
      { type: 'dialogDisarm' },
      { type: 'dialogDelete' },
    ],
    reach: {
      dialog: { mode: 'edit', form: { title: 'One', content: 'first', groupName: 'G', isSecret: false }, armed: true },
      sent: { delete_snippet: [] },
    },
  },
  {
    name: 'a second click deletes the snippet and closes the dialog',
    backend: { snippets: [snippetItem('One', 'first', { id: 's1' }), snippetItem('Two', 'x', { id: 's2' })] },
    steps: [{ type: 'mode', mode: 'snippets' }, key({ type: 'togglePreview' }), key({ type: 'editSnippet' }), { type: 'dialogDelete' }, { type: 'dialogDelete' }],
    reach: { dialog: null, rows: ['s2'], sent: { delete_snippet: [{ id: 's1' }] } },
  },
  {
    name: 'an edit save after a show request switched to history does nothing until cancelled',
    backend: { snippets: [snippetItem('One', 'first', { id: 's1' })] },
    steps: [{ type: 'mode', mode: 'snippets' }, key({ type: 'togglePreview' }), key({ type: 'editSnippet' }), show, { type: 'dialogSave' }],
    reach: { mode: 'history', dialog: { mode: 'edit', busy: false }, sent: { update_snippet: [] } },
  },
  {
    name: 'a press outside while the dialog is open does nothing',
    steps: [{ type: 'openDialog', mode: 'create' }, { type: 'pressOutside' }],
    reach: { dialog: { mode: 'create' }, sent: { hide_launcher: [] } },
  },
  {
    name: 'pinning closes the dialog',
    steps: [{ type: 'openDialog', mode: 'create' }, ...pin],
    reach: { dialog: null },
  },
];

describe('launcher store', () => {
  it.each(cases)('$name', async (c) => {
    expect(await play(c)).toMatchObject(c.reach);
  });
});
