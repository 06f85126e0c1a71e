// @vitest-environment node
// The settings window's store without a page: each case runs a sequence of
// actions, backend events and held answers against the fake backend, and
// names the state it must reach and the commands it must have sent.
import { describe, expect, it } from 'vitest';
import { Bridge } from '../shell/bridge';
import { makeTranslate, shownText } from '../shell/i18n';
import type { Platform } from '../shell/platform';
import type { LanguageCode } from '../shell/types';
import { FakeBackend, snippetItem, textItem, type FakeBackendState } from '../testing/fakeBackend';
import { settingsCommands } from './api';
import { hotkeyStatusMessage } from './hotkey';
import { createSettingsStore, isDirty, type SettingsAction, type SettingsHost, type SettingsState } from './store';

const texts = (n: number) => Array.from({ length: n }, (_, i) => textItem(`item ${i + 1}`, { id: `t${i + 1}` }));
const textsOf = (language: LanguageCode, platform: Platform = 'other') => ({ t: makeTranslate(language), platform });

type Step =
  | SettingsAction
  | { emit: string; payload?: unknown }
  /** Answers of this command wait until released. */
  | { hold: string }
  /** Answers a held call (the oldest unless `at` says which), from the backend as it is then. */
  | { release: string; at?: number }
  | { backend: (b: FakeBackend) => void }
  | { pageHidden: boolean }
  /** The language the view writes the store's messages in. */
  | { language: LanguageCode }
  | { stop: true };

interface Case {
  name: string;
  backend?: FakeBackendState | (() => FakeBackend);
  platform?: Platform;
  steps: Step[];
  /** Parts of what is seen at the end (see `seen`); `sent` lists every call of the commands it names. */
  reach: Record<string, unknown>;
}

function seen(s: SettingsState, backend: FakeBackend, sentOf: string[], language: LanguageCode, platform: Platform) {
  const { t } = textsOf(language, platform);
  return {
    section: s.section,
    saved: s.saved,
    draft: s.draft,
    dirty: isDirty(s),
    autostartStatus: s.autostartStatus,
    hotkeyMessage: hotkeyStatusMessage(s.hotkeyStatus, t, platform),
    loadError: s.loadError,
    saveError: s.saveError && shownText(s.saveError, t),
    resetError: s.resetError && shownText(s.resetError, t),
    saving: s.saving,
    resetting: s.resetting,
    clearing: s.clearing,
    pendingDelete: s.pendingDelete,
    counts: s.counts,
    pendingClear: s.pendingClear,
    appInput: s.appInput,
    visible: backend.settingsVisible,
    history: backend.history.map((i) => i.id),
    sent: Object.fromEntries(sentOf.map((cmd) => [cmd, backend.callsOf(cmd)])),
  };
}

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

async function play(c: Case) {
  const backend = typeof c.backend === 'function' ? c.backend() : new FakeBackend(c.backend ?? {});
  // The commands sent and not yet answered, held ones among them.
  let unanswered = 0;
  const bridge = new Bridge({
    post(cmd, args) {
      unanswered += 1;
      return backend.post(cmd, args).finally(() => {
        unanswered -= 1;
      });
    },
  });
  backend.deliver = (handler, record) => bridge.deliver(handler, record);
  const host: SettingsHost & { hidden: boolean } = {
    hidden: false,
    pageHidden() {
      return this.hidden;
    },
  };
  const store = createSettingsStore({
    api: settingsCommands((cmd, args) => bridge.invoke(cmd, args)),
    host,
    listen: (event, handler) => bridge.listen(event, handler),
  });
  const held = new Map<string, (() => void)[]>();
  const heldCount = () => [...held.values()].reduce((n, queue) => n + queue.length, 0);
  // Settled once every command sent is answered, but those held, and what the
  // answers set off has run (a turn of the event loop runs every reaction).
  const settle = async () => {
    for (let turns = 0; turns < 100; turns++) {
      await turn();
      if (unanswered === heldCount()) return;
    }
    throw new Error(`${unanswered - heldCount()} commands were never answered`);
  };
  let language: LanguageCode = 'en';
  let stop: (() => void) | null = store.start();
  await settle();
  for (const step of c.steps) {
    if ('type' in step) store.dispatch(step);
    else if ('emit' in step) backend.emit(step.emit, step.payload ?? null);
    else if ('hold' in step) {
      const cmd = step.hold;
      held.set(cmd, []);
      backend.on(cmd, (args, b) => new Promise((answer) => held.get(cmd)!.push(() => answer(b.standard(cmd, args)))));
    } else if ('release' in step) held.get(step.release)!.splice(step.at ?? 0, 1)[0]();
    else if ('backend' in step) step.backend(backend);
    else if ('pageHidden' in step) host.hidden = step.pageHidden;
    else if ('language' in step) language = step.language;
    else if ('stop' in step) {
      stop?.();
      stop = null;
    }
    await settle();
  }
  const sentOf = Object.keys((c.reach.sent as Record<string, unknown>) ?? {});
  const result = seen(store.getState(), backend, sentOf, language, c.platform ?? 'other');
  stop?.();
  return result;
}

const patch = (p: Extract<SettingsAction, { type: 'patch' }>['patch']): Step => ({ type: 'patch', patch: p });
const save: Step = { type: 'save' };
const escape: Step = { type: 'escape' };
const idle = { saving: false, resetting: false, clearing: false };

const cases: Case[] = [
  // ---- loading ----
  {
    name: 'starts with the settings as draft, the start-at-login status and the counts',
    backend: { settings: { maxTextItems: 50 }, history: texts(2), snippets: [snippetItem('a', 'b')] },
    steps: [],
    reach: {
      section: 'general',
      saved: { maxTextItems: 50 },
      draft: { maxTextItems: 50 },
      dirty: false,
      autostartStatus: { kind: 'synced', enabled: false },
      counts: { history: 2, snippets: 1 },
      loadError: null,
      sent: { get_settings: [{}], get_autostart_status: [{}], count_items: [{ mode: 'history' }, { mode: 'snippets' }] },
    },
  },
  {
    name: 'a load failure is shown as its text and leaves no draft',
    backend: () => new FakeBackend().fail('get_settings', 'config lock poisoned'),
    steps: [],
    reach: { loadError: 'config lock poisoned', draft: null, saved: null },
  },
  {
    name: 'a failed status read leaves the status unknown',
    backend: () => new FakeBackend().fail('get_autostart_status'),
    steps: [],
    reach: { autostartStatus: null, draft: { autostartEnabled: false }, loadError: null },
  },

  // ---- the draft ----
  {
    name: 'the draft is dirty only while it differs from the saved settings',
    steps: [patch({ autoPaste: false }), patch({ maxTextItems: 7 }), patch({ autoPaste: true, maxTextItems: 1000 })],
    reach: { dirty: false, draft: { autoPaste: true, maxTextItems: 1000 } },
  },
  {
    name: 'an edit clears the hotkey message and both errors',
    backend: () => new FakeBackend().fail('reset_settings_to_defaults', { message: 'disk full' }),
    steps: [patch({ launchHotkey: 'Super+1' }), save, { type: 'reset' }, patch({ launchHotkey: 'Super+K' })],
    reach: { hotkeyMessage: null, saveError: null, resetError: null, draft: { launchHotkey: 'Super+K' } },
  },
  {
    name: 'an excluded app is added by its last path part, once whatever its case, and removed by name',
    backend: { settings: { excludedApps: ['KeePassXC'] } },
    steps: [
      { type: 'appInput', value: '/Applications/Name.app' },
      { type: 'addApp' },
      { type: 'appInput', value: 'name.APP ' },
      { type: 'addApp' },
      { type: 'appInput', value: '   ' },
      { type: 'addApp' },
      { type: 'removeApp', app: 'KeePassXC' },
    ],
    reach: { draft: { excludedApps: ['Name.app'] }, appInput: '', dirty: true },
  },
  {
    name: 'an add that changes nothing empties the field and keeps the errors',
    backend: () => new FakeBackend({ settings: { excludedApps: ['KeePassXC'] } }).fail('reset_settings_to_defaults', { message: 'disk full' }),
    steps: [{ type: 'reset' }, { type: 'appInput', value: 'keepassxc' }, { type: 'addApp' }],
    reach: { draft: { excludedApps: ['KeePassXC'] }, appInput: '', resetError: 'Could not reset defaults: disk full' },
  },

  // ---- saving ----
  {
    name: 'a save that deletes nothing goes straight through unconfirmed and hides the window',
    backend: { history: texts(2) },
    steps: [{ type: 'section', section: 'history' }, patch({ maxTextItems: 3 }), save],
    reach: {
      ...idle,
      section: 'history',
      saved: { maxTextItems: 3 },
      dirty: false,
      visible: false,
      pendingDelete: null,
      sent: { preview_settings_save: [{ input: expect.objectContaining({ maxTextItems: 3 }) }], save_settings: [{ confirmDelete: false }] },
    },
  },
  {
    name: 'saving holds while the preview is out',
    steps: [patch({ maxTextItems: 3 }), { hold: 'preview_settings_save' }, save],
    reach: { saving: true, visible: true, sent: { save_settings: [] } },
  },
  {
    name: 'a hotkey the preview rejects is shown on the shortcuts section and nothing is saved',
    steps: [patch({ launchHotkey: 'Super+1' }), { type: 'section', section: 'history' }, save],
    reach: {
      ...idle,
      section: 'shortcuts',
      hotkeyMessage: 'Remove the unknown key: 1.',
      dirty: true,
      visible: true,
      sent: { save_settings: [] },
    },
  },
  {
    name: 'a hotkey the system refuses at save time is shown and the settings in force are kept',
    backend: { refusedHotkeys: ['Ctrl+Alt+K'] },
    steps: [patch({ launchHotkey: 'Ctrl+Alt+K' }), { type: 'section', section: 'data' }, save],
    reach: {
      ...idle,
      section: 'shortcuts',
      hotkeyMessage: 'Could not register this hotkey. Choose another shortcut.',
      saved: { launchHotkey: 'Cmd+Shift+Space' },
      dirty: true,
      visible: true,
      sent: { save_settings: [{ confirmDelete: false }] },
    },
  },
  {
    name: 'the hotkey message has its macOS wording on a Mac',
    platform: 'mac',
    steps: [patch({ launchHotkey: 'Cmd+Shift+V' }), save],
    reach: { hotkeyMessage: '⇧⌘V is reserved for Paste and Match Style.' },
  },
  {
    name: 'a refusal is kept as the verdict, read in the language shown when it is drawn',
    steps: [
      patch({ launchHotkey: 'Super+1' }),
      { hold: 'preview_settings_save' },
      save,
      { language: 'ja' },
      { release: 'preview_settings_save' },
    ],
    reach: { hotkeyMessage: '不明なキーを取り除いてください: 1。' },
  },
  {
    name: 'a lowered limit asks first; Cancel saves nothing',
    backend: { history: texts(5) },
    steps: [patch({ maxTextItems: 3 }), save, { type: 'cancelDelete' }],
    reach: { ...idle, pendingDelete: null, saved: { maxTextItems: 1000 }, visible: true, history: ['t1', 't2', 't3', 't4', 't5'], sent: { save_settings: [] } },
  },
  {
    name: 'the confirmation holds the preview of what the save deletes',
    backend: { history: texts(5) },
    steps: [patch({ maxTextItems: 3 }), save],
    reach: { ...idle, pendingDelete: { requiresConfirmation: true, deleteItemCount: 2, textCountToDelete: 2, imageCountToDelete: 0 }, visible: true },
  },
  {
    name: 'confirming saves with the deletions allowed and hides the window',
    backend: { history: texts(5) },
    steps: [patch({ maxTextItems: 3 }), save, { type: 'confirmDelete' }],
    reach: {
      ...idle,
      pendingDelete: null,
      saved: { maxTextItems: 3 },
      visible: false,
      history: ['t1', 't2', 't3'],
      sent: { preview_settings_save: [expect.anything()], save_settings: [{ confirmDelete: true }] },
    },
  },
  {
    name: 'copies that arrived after the preview make the save ask instead of hiding unsaved',
    backend: () =>
      new FakeBackend({ history: texts(2) }).on('preview_settings_save', (args, b) => {
        const preview = b.standard('preview_settings_save', args);
        b.history.unshift(textItem('late copy', { id: 'late' }));
        return preview;
      }),
    steps: [patch({ maxTextItems: 2 }), save],
    reach: {
      ...idle,
      pendingDelete: { deleteItemCount: 1 },
      saved: { maxTextItems: 1000 },
      visible: true,
      sent: { save_settings: [{ confirmDelete: false }] },
    },
  },
  {
    name: 'a confirmed save does not ask again',
    backend: () =>
      new FakeBackend({ history: texts(2) }).on('preview_settings_save', (args, b) => {
        const preview = b.standard('preview_settings_save', args);
        b.history.unshift(textItem('late copy', { id: 'late' }));
        return preview;
      }),
    steps: [patch({ maxTextItems: 2 }), save, { type: 'confirmDelete' }],
    reach: { pendingDelete: null, saved: { maxTextItems: 2 }, visible: false, history: ['late', 't1'] },
  },
  {
    name: 'start at login refused keeps the window open on General with the new status',
    backend: { autostartOutcome: { kind: 'blockedByUser' } },
    steps: [patch({ autostartEnabled: true }), { type: 'section', section: 'data' }, save],
    reach: {
      ...idle,
      section: 'general',
      saved: { autostartEnabled: true },
      dirty: false,
      autostartStatus: { kind: 'blockedByUser' },
      visible: true,
      sent: { hide_settings_window: [] },
    },
  },
  {
    name: 'start at login turned off hides the window whatever the status',
    backend: { settings: { autostartEnabled: true }, autostartStatus: { kind: 'blockedByUser' } },
    steps: [patch({ autostartEnabled: false }), save],
    reach: { saved: { autostartEnabled: false }, autostartStatus: { kind: 'synced', enabled: false }, visible: false },
  },
  {
    name: 'a refused save shows the backend text in the save error and keeps the draft',
    backend: () => new FakeBackend().fail('preview_settings_save', { message: 'max_text_items must be between 1 and 5000' }),
    steps: [patch({ maxTextItems: 0 }), save],
    reach: {
      ...idle,
      saveError: 'Could not save settings: max_text_items must be between 1 and 5000',
      draft: { maxTextItems: 0 },
      dirty: true,
      visible: true,
    },
  },
  {
    name: 'a save error is written in the language shown',
    backend: () => new FakeBackend().fail('save_settings', { message: 'disk full' }),
    steps: [{ language: 'ja' }, patch({ maxTextItems: 9 }), save],
    reach: { saveError: '設定を保存できませんでした: disk full' },
  },
  {
    name: 'a window that would not hide after a save says so',
    backend: () => new FakeBackend().fail('hide_settings_window', 'no window'),
    steps: [patch({ maxTextItems: 9 }), save],
    reach: { ...idle, saved: { maxTextItems: 9 }, dirty: false, saveError: 'Could not save settings: no window' },
  },
  {
    name: 'answers after the stop change nothing',
    steps: [patch({ maxTextItems: 9 }), { hold: 'preview_settings_save' }, save, { stop: true }, { release: 'preview_settings_save' }],
    reach: { saving: true, saved: { maxTextItems: 1000 }, visible: true, sent: { save_settings: [] } },
  },

  // ---- reset ----
  {
    name: 'reset takes the defaults without asking and drops the message and the confirmation',
    backend: { settings: { maxTextItems: 50 }, history: texts(60) },
    steps: [patch({ maxTextItems: 10 }), save, { type: 'reset' }],
    reach: { ...idle, saved: { maxTextItems: 1000 }, draft: { maxTextItems: 1000 }, pendingDelete: null, visible: true },
  },
  {
    name: 'reset drops a hotkey message',
    steps: [patch({ launchHotkey: 'Super+1' }), save, { type: 'reset' }],
    reach: { hotkeyMessage: null, section: 'shortcuts', draft: { launchHotkey: 'Cmd+Shift+Space' } },
  },
  {
    name: 'a reset failure is shown with its text and the draft kept',
    backend: () => new FakeBackend().fail('reset_settings_to_defaults', { message: 'disk full' }),
    steps: [patch({ maxTextItems: 10 }), { type: 'reset' }],
    reach: { ...idle, resetError: 'Could not reset defaults: disk full', draft: { maxTextItems: 10 } },
  },
  {
    name: 'a reset that succeeds clears an earlier reset error but keeps a save error',
    backend: () => new FakeBackend().fail('save_settings', { message: 'disk full' }),
    steps: [
      { backend: (b) => b.fail('reset_settings_to_defaults', { message: 'busy' }) },
      { type: 'reset' },
      patch({ maxTextItems: 10 }),
      save,
      { backend: (b) => b.on('reset_settings_to_defaults', (args, fake) => fake.standard('reset_settings_to_defaults', args)) },
      { type: 'reset' },
    ],
    reach: { resetError: null, saveError: 'Could not save settings: disk full' },
  },
  {
    name: 'resetting holds while the reset is out',
    steps: [{ hold: 'reset_settings_to_defaults' }, { type: 'reset' }],
    reach: { resetting: true },
  },

  // ---- clearing ----
  {
    name: 'a clear asks with the count',
    backend: { history: texts(4) },
    steps: [{ type: 'askClear', mode: 'history' }],
    reach: { pendingClear: { mode: 'history', count: 4 }, sent: { clear_items: [] } },
  },
  {
    name: 'a clear of nothing, or before the counts are read, asks nothing',
    backend: () => new FakeBackend({ history: texts(2) }).fail('count_items'),
    steps: [{ type: 'askClear', mode: 'history' }, { type: 'askClear', mode: 'snippets' }],
    reach: { counts: null, pendingClear: null },
  },
  {
    name: 'a clear of an empty list asks nothing',
    backend: { history: texts(2) },
    steps: [{ type: 'askClear', mode: 'snippets' }],
    reach: { counts: { history: 2, snippets: 0 }, pendingClear: null },
  },
  {
    name: 'a clear that succeeds zeroes its count and closes the dialog',
    backend: { history: texts(4), snippets: [snippetItem('a', 'b')] },
    // The count reads after the clear fail: the zero is the clear's own.
    steps: [{ type: 'askClear', mode: 'history' }, { backend: (b) => b.fail('count_items') }, { type: 'confirmClear' }],
    reach: { ...idle, counts: { history: 0, snippets: 1 }, pendingClear: null, history: [], sent: { clear_items: [{ mode: 'history' }] } },
  },
  {
    name: 'a clear that fails keeps the dialog and the count',
    backend: () => new FakeBackend({ snippets: [snippetItem('a', 'b')] }).fail('clear_items', { message: 'store lock poisoned' }),
    steps: [{ type: 'askClear', mode: 'snippets' }, { type: 'confirmClear' }],
    reach: { ...idle, pendingClear: { mode: 'snippets', count: 1 }, counts: { history: 0, snippets: 1 } },
  },
  {
    name: 'clearing holds while the clear is out',
    backend: { history: texts(1) },
    steps: [{ type: 'askClear', mode: 'history' }, { hold: 'clear_items' }, { type: 'confirmClear' }],
    reach: { clearing: true, pendingClear: { mode: 'history' } },
  },
  {
    name: 'Cancel closes the clear dialog',
    backend: { history: texts(1) },
    steps: [{ type: 'askClear', mode: 'history' }, { type: 'cancelClear' }],
    reach: { pendingClear: null, visible: true, sent: { clear_items: [] } },
  },

  // ---- the counts ----
  {
    name: 'the counts follow changes while the window is open',
    steps: [{ backend: (b) => b.copy('a') }, { backend: (b) => b.snippets.push(snippetItem('t', 'body')) }, { emit: 'snippets_updated' }],
    reach: { counts: { history: 1, snippets: 1 } },
  },
  {
    name: 'only the latest read of the counts is applied',
    backend: { history: texts(1) },
    steps: [
      { hold: 'count_items' },
      { backend: (b) => b.copy('a') },
      { backend: (b) => b.copy('b') },
      // The later read answers first, then the earlier one, from a longer list.
      { release: 'count_items', at: 2 },
      { release: 'count_items', at: 2 },
      { backend: (b) => b.history.unshift(textItem('c')) },
      { release: 'count_items' },
      { release: 'count_items' },
    ],
    reach: { counts: { history: 3, snippets: 0 } },
  },
  {
    name: 'a failed read leaves the counts as they were',
    backend: { history: texts(2) },
    steps: [{ backend: (b) => b.fail('count_items') }, { backend: (b) => b.copy('a') }],
    reach: { counts: { history: 2, snippets: 0 } },
  },
  {
    name: 'hidden, the window reads nothing; shown again, it reads once more',
    backend: { history: texts(2) },
    steps: [{ pageHidden: true }, { backend: (b) => b.copy('a') }, { emit: 'snippets_updated' }, { pageHidden: false }, { type: 'shown' }],
    reach: {
      counts: { history: 3, snippets: 0 },
      sent: { count_items: [{ mode: 'history' }, { mode: 'snippets' }, { mode: 'history' }, { mode: 'snippets' }] },
    },
  },
  {
    name: 'the counts keep the draft and the section',
    steps: [{ type: 'section', section: 'history' }, patch({ maxTextItems: 12 }), { backend: (b) => b.copy('a') }, { type: 'shown' }],
    reach: { section: 'history', draft: { maxTextItems: 12 }, counts: { history: 1 }, sent: { get_settings: [{}] } },
  },

  // ---- Escape and the window ----
  {
    name: 'Escape closes the deletion dialog first, then the clear dialog, then hides the window',
    backend: { history: texts(3) },
    steps: [patch({ maxTextItems: 1 }), save, { type: 'askClear', mode: 'history' }, escape],
    reach: { pendingDelete: null, pendingClear: { mode: 'history' }, visible: true },
  },
  {
    name: 'a second Escape closes the clear dialog',
    backend: { history: texts(3) },
    steps: [patch({ maxTextItems: 1 }), save, { type: 'askClear', mode: 'history' }, escape, escape],
    reach: { pendingDelete: null, pendingClear: null, visible: true, sent: { hide_settings_window: [] } },
  },
  {
    name: 'Escape with no dialog open hides the window, the draft and section kept',
    steps: [{ type: 'section', section: 'history' }, patch({ maxTextItems: 12 }), escape],
    reach: { visible: false, section: 'history', draft: { maxTextItems: 12 }, dirty: true },
  },
  {
    name: 'Cancel hides the window, the draft kept',
    steps: [patch({ maxTextItems: 12 }), { type: 'hide' }],
    reach: { visible: false, draft: { maxTextItems: 12 }, sent: { save_settings: [] } },
  },
  {
    name: 'a drag asks the window to move',
    steps: [{ type: 'beginDrag' }],
    reach: { sent: { begin_settings_window_drag: [{}] } },
  },
];

describe('settings store', () => {
  it.each(cases)('$name', async (c) => {
    expect(await play(c)).toMatchObject(c.reach);
  });
});
