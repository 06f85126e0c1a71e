// An in-memory backend that speaks the shell's script-bridge protocol: it
// answers every command with an {ok} or {err} envelope (never rejecting) and
// delivers events through window.__tavik_event, like the real shell. Unit
// tests use it as the bridge transport; the browser tests install it as
// window.webkit.messageHandlers.tavik.

import type {
  AppConfigDto,
  ImageItemDto,
  LauncherItemDto,
  RecoveryNotice,
  SnippetItemDto,
  TextItemDto,
} from '../shell/types';
import type { AutostartStatusDto } from '../settings/api';

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>, backend: FakeBackend) => unknown;

/** Thrown by a handler to answer {err: value}. */
export class CommandError {
  constructor(readonly value: unknown) {}
}

// The program's own defaults.
export const defaultSettings: AppConfigDto = {
  theme: 'system',
  language: 'system',
  launchHotkey: 'Cmd+Shift+Space',
  autoPaste: true,
  ctrlDoubleTapEnabled: false,
  ctrlDoubleTapIntervalMs: 300,
  ctrlDoubleTapAvailable: true,
  autostartEnabled: false,
  maxTextItems: 1000,
  maxImageItems: 300,
  autoDeleteDays: 30,
  maxImageTotalBytes: 1073741824,
  maxSingleImageBytes: 10485760,
  maxTextChars: 100000,
  maxRichTextBytes: 1048576,
  excludedApps: [
    'com.onepassword.OnePassword',
    '1password',
    'com.bitwarden.desktop',
    'bitwarden',
    'org.keepassxc.KeePassXC',
    'keepassxc',
  ],
};

function normalize(text: string): string {
  return text.normalize('NFKC').toLowerCase();
}

let serial = 0;
function newId(prefix: string): string {
  serial += 1;
  return `${prefix}-${serial.toString(16).padStart(4, '0')}`;
}

export function textItem(text: string, extra: Partial<TextItemDto> = {}): TextItemDto {
  return {
    mode: 'history',
    kind: 'text',
    id: extra.id ?? newId('t'),
    text,
    copiedAt: 0,
    sourceApp: null,
    usedCount: 1,
    isPinned: false,
    hasRichText: false,
    ...extra,
  };
}

export function imageItem(extra: Partial<ImageItemDto> = {}): ImageItemDto {
  return {
    mode: 'history',
    kind: 'image',
    id: extra.id ?? newId('i'),
    thumbnailUrl: '',
    imageUrl: '',
    copiedAt: 0,
    sourceApp: null,
    width: 640,
    height: 480,
    byteSize: 120000,
    usedCount: 1,
    isPinned: false,
    ...extra,
  };
}

export function snippetItem(title: string, content: string, extra: Partial<SnippetItemDto> = {}): SnippetItemDto {
  return {
    mode: 'snippets',
    kind: 'snippet',
    id: extra.id ?? newId('s'),
    title,
    content,
    groupName: null,
    updatedAt: 0,
    usedCount: 0,
    isPinned: false,
    isSecret: false,
    ...extra,
  };
}

export interface FakeBackendState {
  history?: LauncherItemDto[];
  snippets?: SnippetItemDto[];
  settings?: Partial<AppConfigDto>;
  locale?: string | null;
  permissionNeeded?: boolean;
  recoveryNotice?: RecoveryNotice | null;
  /** Answer of a pinned paste: "pasted" or "copiedOnly". */
  pinnedPasteOutcome?: 'pasted' | 'copiedOnly';
  /** Whether the launcher counts as visible for pinning. */
  launcherVisible?: boolean;
  /** What the save dialog answers: a chosen path, or null for a cancel. */
  saveDialogPath?: string | null;
  /** The start-at-login status the system reports. */
  autostartStatus?: AutostartStatusDto;
  /** What turning start at login on yields (synced by default). */
  autostartOutcome?: AutostartStatusDto;
  /** Hotkeys the global-shortcut facility refuses. */
  refusedHotkeys?: string[];
}

const RANGES: [keyof AppConfigDto, string, number, number][] = [
  ['maxTextItems', 'max_text_items', 1, 5000],
  ['maxImageItems', 'max_image_items', 1, 1000],
  ['autoDeleteDays', 'auto_delete_days', 0, 365],
  ['maxImageTotalBytes', 'max_image_total_bytes', 67108864, 10737418240],
  ['maxSingleImageBytes', 'max_single_image_bytes', 1048576, 104857600],
  ['ctrlDoubleTapIntervalMs', 'ctrl_double_tap_interval_ms', 150, 800],
  ['maxTextChars', 'max_text_chars', 1000, 1000000],
];

/** The verdict of the program's hotkey parser on a text. */
export function parseHotkeyMessage(text: string): string | null {
  if (text.trim() === '') return 'hotkey is empty';
  let modifiers = 0;
  let keys = 0;
  let command = false;
  let shift = false;
  let key = '';
  for (const raw of text.split('+')) {
    const token = raw.trim();
    if (token === '') return `hotkey has an unknown token: ${raw}`;
    const word = token.toLowerCase();
    if (['alt', 'option', 'ctrl', 'control', 'shift', 'cmd', 'command', 'meta', 'super', 'win'].includes(word)) {
      modifiers += 1;
      if (word === 'shift') shift = true;
      if (['cmd', 'command', 'meta', 'super', 'win'].includes(word)) command = true;
      continue;
    }
    if (word !== 'space' && !/^[a-z]$/i.test(token)) return `hotkey has an unknown token: ${token}`;
    keys += 1;
    if (keys > 1) return 'hotkey must include exactly one key';
    key = word;
  }
  if (modifiers === 0) return 'hotkey must include at least one modifier';
  if (keys === 0) return 'hotkey must include exactly one key';
  if (key === 'v' && command && shift && !/ctrl|control|alt|option/i.test(text)) {
    return 'Ctrl+Shift+V is reserved by paste without formatting';
  }
  return null;

}

/** One edited image the annotate window handed over. */
export interface AnnotateExport {
  cmd: 'commit_annotated_image' | 'copy_paste_annotated_image' | 'save_annotated_png';
  sourceId?: string;
  path?: string;
  bytes: Uint8Array;
}

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];

/** The pngBytes argument as the shell reads it: an array of integers 0 to 255 that starts like a PNG. */
function readPngBytes(value: unknown): Uint8Array {
  if (!Array.isArray(value)) throw new CommandError('invalid args: pngBytes must be an array of numbers');
  const bytes = new Uint8Array(value.length);
  for (let i = 0; i < value.length; i++) {
    const v = value[i];
    if (typeof v !== 'number' || !Number.isInteger(v) || v < 0 || v > 255) {
      throw new CommandError('invalid args: pngBytes must hold integers 0 to 255');
    }
    bytes[i] = v;
  }
  if (bytes.length === 0) throw new CommandError({ message: 'annotated PNG is empty' });
  if (!PNG_SIGNATURE.every((b, i) => bytes[i] === b)) {
    throw new CommandError({ message: 'annotated PNG could not be decoded: not a PNG' });
  }
  return bytes;
}

/** The PNG's own width and height, from its header. */
function pngSize(bytes: Uint8Array): { width: number; height: number } {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return bytes.length >= 24 ? { width: view.getUint32(16), height: view.getUint32(20) } : { width: 0, height: 0 };
}

interface Listener {
  event: string;
  handler: number;
  eventId: number;
}

export class FakeBackend {
  history: LauncherItemDto[];
  snippets: SnippetItemDto[];
  settings: AppConfigDto;
  locale: string | null;
  permissionNeeded: boolean;
  recoveryNotice: RecoveryNotice | null;
  pinnedPasteOutcome: 'pasted' | 'copiedOnly';
  launcherVisible: boolean;
  saveDialogPath: string | null;
  /** Edited images handed over by the annotate window, in order. */
  readonly exports: AnnotateExport[] = [];
  autostartStatus: AutostartStatusDto;
  autostartOutcome: AutostartStatusDto;
  refusedHotkeys: string[];
  /** Whether a hotkey recording is open, and whether the settings window shows. */
  capturing = false;
  settingsVisible = true;
  pinned = false;
  readonly calls: Call[] = [];
  private listeners: Listener[] = [];
  private nextEventId = 1;
  private overrides = new Map<string, Handler>();
  private clock = 0;

  constructor(state: FakeBackendState = {}) {
    this.history = state.history ?? [];
    this.snippets = state.snippets ?? [];
    this.settings = { ...defaultSettings, ...state.settings };
    this.locale = state.locale === undefined ? 'en-US' : state.locale;
    this.permissionNeeded = state.permissionNeeded ?? false;
    this.recoveryNotice = state.recoveryNotice ?? null;
    this.pinnedPasteOutcome = state.pinnedPasteOutcome ?? 'pasted';
    this.launcherVisible = state.launcherVisible ?? true;
    this.saveDialogPath = state.saveDialogPath === undefined ? '/home/user/Pictures/annotated.png' : state.saveDialogPath;
    this.autostartStatus = state.autostartStatus ?? { kind: 'synced', enabled: this.settings.autostartEnabled };
    this.autostartOutcome = state.autostartOutcome ?? { kind: 'synced', enabled: true };
    this.refusedHotkeys = state.refusedHotkeys ?? [];
  }

  /** Replaces the handling of one command. */
  on(cmd: string, handler: Handler): this {
    this.overrides.set(cmd, handler);
    return this;
  }

  /** Makes one command fail with the given error value. */
  fail(cmd: string, value: unknown = { message: `${cmd} failed` }): this {
    return this.on(cmd, () => {
      throw new CommandError(value);
    });
  }

  /** The calls of one command, in order. */
  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  /** Commands sent, leaving out event registration. */
  commandNames(): string[] {
    return this.calls.filter((c) => !c.cmd.startsWith('plugin:event|')).map((c) => c.cmd);
  }

  listenerCount(event?: string): number {
    return this.listeners.filter((l) => event === undefined || l.event === event).length;
  }

  /** Where events go: the page's entry point unless a test without a page sets another. */
  deliver: ((handler: number, record: { event: string; id: number; payload: unknown }) => void) | null = null;

  /** Delivers an event to every listener, in registration order, as the shell does. */
  emit(event: string, payload: unknown = null): void {
    for (const l of this.listeners.filter((x) => x.event === event)) {
      const record = { event, id: l.eventId, payload };
      if (this.deliver) this.deliver(l.handler, record);
      else window.__tavik_event?.(l.handler, record);
    }
  }

  post(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ cmd, args: recordedArgs(args) });
    const refuse = (error: unknown) => ({ err: error instanceof CommandError ? error.value : { message: String(error) } });
    let result: unknown;
    try {
      result = this.handle(cmd, args ?? {});
    } catch (error) {
      return Promise.resolve(refuse(error));
    }
    // A handler may answer later (a dialog the test closes when it wants).
    if (result instanceof Promise) return result.then((ok) => ({ ok }), refuse);
    return Promise.resolve({ ok: result });
  }

  private handle(cmd: string, args: Record<string, unknown>): unknown {
    const override = this.overrides.get(cmd);
    if (override) return override(args, this);
    return this.standard(cmd, args);
  }

  /** The fake's own answer to a command, ignoring replaced handlers (for handlers that wrap it). */
  standard(cmd: string, args: Record<string, unknown>): unknown {
    switch (cmd) {
      case 'plugin:event|listen': {
        const eventId = this.nextEventId++;
        this.listeners.push({ event: String(args.event), handler: Number(args.handler), eventId });
        return eventId;
      }
      case 'plugin:event|unlisten':
        this.listeners = this.listeners.filter((l) => !(l.event === args.event && l.eventId === args.eventId));
        return null;
      case 'get_settings':
        return { ...this.settings };
      case 'get_system_locale':
        return this.locale;
      case 'paste_permission_needed':
        return this.permissionNeeded;
      case 'get_recovery_notice':
        return this.recoveryNotice;
      case 'search_items':
        return this.search(args);
      case 'paste_item':
        this.touch(String(args.mode), String(args.id));
        this.hideLauncher();
        return null;
      case 'paste_pinned_item':
        this.touch(String(args.mode), String(args.id));
        return this.pinnedPasteOutcome;
      case 'set_item_pinned': {
        const item = this.find(String(args.mode), String(args.id));
        if (!item) return false;
        item.isPinned = Boolean(args.pinned);
        this.emitList(String(args.mode));
        return true;
      }
      case 'delete_item': {
        const removed = this.remove(String(args.mode), String(args.id));
        if (removed) this.emitList(String(args.mode));
        return removed;
      }
      case 'create_snippet': {
        const input = args.input as Record<string, unknown>;
        this.validateSnippet(input);
        const snippet = snippetItem(String(input.title).trim(), String(input.content).trim(), {
          groupName: typeof input.groupName === 'string' && input.groupName.trim() ? input.groupName.trim() : null,
          isSecret: Boolean(input.isSecret),
          updatedAt: this.tick(),
        });
        this.snippets.unshift(snippet);
        this.emit('snippets_updated');
        return { ...snippet };
      }
      case 'update_snippet': {
        const input = args.input as Record<string, unknown>;
        this.validateSnippet(input);
        const snippet = this.snippets.find((s) => s.id === args.id);
        if (!snippet) throw new CommandError({ message: 'snippet was not found' });
        snippet.title = String(input.title).trim();
        snippet.content = String(input.content).trim();
        snippet.groupName = typeof input.groupName === 'string' && input.groupName.trim() ? input.groupName.trim() : null;
        snippet.isSecret = Boolean(input.isSecret);
        snippet.updatedAt = this.tick();
        this.emit('snippets_updated');
        return { ...snippet };
      }
      case 'delete_snippet': {
        const removed = this.remove('snippets', String(args.id));
        if (removed) this.emit('snippets_updated');
        return removed;
      }
      case 'hide_launcher':
        this.hideLauncher();
        return null;
      case 'set_launcher_pinned': {
        const want = Boolean(args.pinned);
        if (want && !this.launcherVisible) throw new CommandError({ message: 'launcher is not visible' });
        this.setPinned(want);
        return this.pinned;
      }
      case 'activate_pinned_launcher':
      case 'release_pinned_launcher':
      case 'begin_launcher_shelf_drag':
        return null;
      case 'open_settings_window':
        this.setPinned(false);
        return null;
      case 'open_annotate_window':
        if (typeof args.id !== 'string') throw new CommandError('invalid args: id');
        this.setPinned(false);
        this.emit('annotate_source_changed', { action: typeof args.action === 'string' ? args.action : null, id: args.id });
        return null;
      case 'hide_annotate_window':
      case 'begin_annotate_window_drag':
        return null;
      case 'get_annotate_source': {
        const item = this.history.find((i) => i.id === args.id);
        if (!item) throw new CommandError({ message: 'selected image was not found' });
        if (item.kind !== 'image') throw new CommandError({ message: 'selected item is not an image' });
        if (!item.imageUrl) throw new CommandError({ message: 'selected image has no stored image path' });
        return { id: item.id, imageUrl: item.imageUrl, width: item.width, height: item.height, byteSize: item.byteSize };
      }
      case 'commit_annotated_image':
      case 'copy_paste_annotated_image': {
        const bytes = readPngBytes(args.pngBytes);
        const source = this.history.find((i) => i.id === args.sourceId);
        if (!source) throw new CommandError({ message: 'selected image was not found' });
        if (source.kind !== 'image') throw new CommandError({ message: 'selected item is not an image' });
        this.exports.push({ cmd, sourceId: String(args.sourceId), bytes });
        const made = imageItem({ ...pngSize(bytes), byteSize: bytes.length, sourceApp: 'tavik.exe', copiedAt: this.tick() });
        this.history.unshift(made);
        this.emit('history_updated');
        return { ...made };
      }
      case 'plugin:dialog|save':
        return this.saveDialogPath;
      case 'save_annotated_png': {
        if (typeof args.path !== 'string') throw new CommandError('invalid args: path');
        const bytes = readPngBytes(args.pngBytes);
        this.exports.push({ cmd, path: args.path, bytes });
        return null;
      }
      case 'open_accessibility_settings':
        return null;
      case 'get_autostart_status':
        return { ...this.autostartStatus };
      case 'preview_settings_save':
        return this.prepareSave(args.input).preview;
      case 'save_settings':
        return this.saveSettings(args.input, args.confirmDelete === true);
      case 'reset_settings_to_defaults':
        this.capturing = false;
        this.settings = { ...defaultSettings };
        this.emit('settings_updated');
        return { ...this.settings };
      case 'hide_settings_window':
        this.settingsVisible = false;
        return null;
      case 'begin_settings_window_drag':
        return null;
      case 'count_items':
        return this.list(String(args.mode)).length;
      case 'clear_items': {
        const list = this.list(String(args.mode));
        const cleared = list.length;
        list.splice(0, list.length);
        if (cleared) this.emitList(String(args.mode));
        return cleared;
      }
      case 'begin_hotkey_capture':
        this.capturing = true;
        return null;
      case 'end_hotkey_capture': {
        const was = this.capturing;
        this.capturing = false;
        if (was && this.refusedHotkeys.includes(this.settings.launchHotkey)) {
          return { hotkeyStatus: { kind: 'registrationFailed', message: 'shortcut is taken' } };
        }
        return { hotkeyStatus: { kind: 'valid' } };
      }
      default:
        if (cmd.startsWith('plugin:')) throw new CommandError(`${cmd} not allowed`);
        throw new CommandError(`command ${cmd} not found`);
    }
  }

  /** Validation and the retention preview of a settings save. */
  private prepareSave(raw: unknown): { config: AppConfigDto; preview: Record<string, unknown>; drop: Set<string> } {
    if (raw === null || typeof raw !== 'object') throw new CommandError('invalid args `input`');
    const input = { ...(raw as AppConfigDto) };
    if (input.maxRichTextBytes === undefined) input.maxRichTextBytes = 1048576;
    for (const key of Object.keys(defaultSettings) as (keyof AppConfigDto)[]) {
      if (key !== 'maxRichTextBytes' && (input[key] === undefined || input[key] === null)) {
        throw new CommandError(`invalid args \`input\`: missing field \`${key}\``);
      }
    }
    for (const [key, field, min, max] of RANGES) {
      const value = input[key] as number;
      if (typeof value !== 'number' || !Number.isInteger(value) || value < 0) {
        throw new CommandError(`invalid args \`input\`: invalid type for \`${key}\``);
      }
      if (value < min || value > max) throw new CommandError({ message: `${field} must be between ${min} and ${max}` });
    }
    const config: AppConfigDto = { ...input, launchHotkey: input.launchHotkey.trim(), ctrlDoubleTapAvailable: true };
    const hotkeyMessage = parseHotkeyMessage(config.launchHotkey);
    const unpinned = (kind: string) => this.history.filter((item) => item.kind === kind && !item.isPinned);
    const texts = unpinned('text').slice(config.maxTextItems);
    const images = unpinned('image').slice(config.maxImageItems);
    const drop = new Set([...texts, ...images].map((item) => item.id));
    const preview = {
      requiresConfirmation: drop.size > 0,
      deleteItemCount: drop.size,
      textCountToDelete: texts.length,
      imageCountToDelete: images.length,
      imageBytesToDelete: images.reduce((sum, item) => sum + (item.kind === 'image' ? item.byteSize : 0), 0),
      hotkeyStatus: hotkeyMessage ? { kind: 'invalid', message: hotkeyMessage } : { kind: 'valid' },
    };
    return { config, preview, drop };
  }

  private saveSettings(raw: unknown, confirmDelete: boolean): unknown {
    this.capturing = false;
    const { config, preview, drop } = this.prepareSave(raw);
    const unchanged = { config, preview, autostartStatus: { ...this.autostartStatus } };
    if ((preview.hotkeyStatus as { kind: string }).kind === 'invalid') return unchanged;
    if (preview.requiresConfirmation && !confirmDelete) return unchanged;
    if (config.launchHotkey !== this.settings.launchHotkey && this.refusedHotkeys.includes(config.launchHotkey)) {
      return {
        config: { ...this.settings },
        preview: { ...preview, hotkeyStatus: { kind: 'registrationFailed', message: 'shortcut is taken' } },
        autostartStatus: { ...this.autostartStatus },
      };
    }
    if (config.autostartEnabled !== this.settings.autostartEnabled) {
      this.autostartStatus = config.autostartEnabled ? { ...this.autostartOutcome } : { kind: 'synced', enabled: false };
    }
    this.settings = { ...config };
    if (confirmDelete && drop.size > 0) {
      this.history = this.history.filter((item) => !drop.has(item.id));
      preview.requiresConfirmation = false;
      this.emit('history_updated');
    }
    this.emit('settings_updated');
    return { config: { ...config }, preview, autostartStatus: { ...this.autostartStatus } };
  }

  /** Adds a copied text at the top of the history and announces it. */
  copy(text: string): TextItemDto {
    const item = textItem(text, { copiedAt: Date.now() });
    this.history.unshift(item);
    this.emit('history_updated');
    return item;
  }

  setPinned(pinned: boolean): void {
    if (this.pinned === pinned) return;
    this.pinned = pinned;
    this.emit('launcher-pinned-changed', { pinned });
  }

  private hideLauncher(): void {
    this.setPinned(false);
  }

  private tick(): number {
    this.clock += 1;
    return Date.now() + this.clock;
  }

  private validateSnippet(input: Record<string, unknown> | undefined): void {
    if (!input || !String(input.title ?? '').trim()) throw new CommandError({ message: 'snippet title is required' });
    if (!String(input.content ?? '').trim()) throw new CommandError({ message: 'snippet content is required' });
  }

  private list(mode: string): LauncherItemDto[] {
    return mode === 'snippets' ? this.snippets : this.history;
  }

  private find(mode: string, id: string): LauncherItemDto | undefined {
    return this.list(mode).find((item) => item.id === id);
  }

  private remove(mode: string, id: string): boolean {
    const list = this.list(mode);
    const at = list.findIndex((item) => item.id === id);
    if (at < 0) return false;
    list.splice(at, 1);
    return true;
  }

  private touch(mode: string, id: string): void {
    const item = this.find(mode, id);
    if (!item) throw new CommandError({ message: 'item was not found' });
    item.usedCount += 1;
    this.emitList(mode);
  }

  private emitList(mode: string): void {
    this.emit(mode === 'snippets' ? 'snippets_updated' : 'history_updated');
  }

  private search(args: Record<string, unknown>): LauncherItemDto[] {
    const q = normalize(String(args.query ?? '').trim());
    const mode = String(args.mode);
    const filter = String(args.kindFilter ?? 'all');
    const haystack = (item: LauncherItemDto): string => {
      if (item.kind === 'text') return item.text;
      if (item.kind === 'snippet') return `${item.title}\n${item.content}\n${item.groupName ?? ''}`;
      return '';
    };
    const matches = this.list(mode).filter((item) => {
      if (mode === 'history' && filter !== 'all' && item.kind !== filter) return false;
      return q === '' || normalize(haystack(item)).includes(q);
    });
    const pinned = matches.filter((i) => i.isPinned);
    const rest = matches.filter((i) => !i.isPinned);
    return [...pinned, ...rest].slice(0, 100).map((item) => ({ ...item }));
  }
}

function structuredCloneSafe(value: Record<string, unknown>): Record<string, unknown> {
  try {
    return JSON.parse(JSON.stringify(value ?? {}));
  } catch {
    return value;
  }
}

/** A call's arguments as recorded; a picture's bytes are kept in `exports`, here only their count. */
function recordedArgs(args: Record<string, unknown>): Record<string, unknown> {
  if (!args || !Array.isArray(args.pngBytes)) return structuredCloneSafe(args);
  const { pngBytes, ...rest } = args;
  return { ...structuredCloneSafe(rest), pngBytes: `${(pngBytes as unknown[]).length} bytes` };
}

/** Installs the fake as the shell's message handler of this page. */
export function installFakeShell(backend: FakeBackend): void {
  window.webkit = {
    messageHandlers: {
      tavik: {
        postMessage: (message) => {
          const { cmd, args } = typeof message === 'string' ? JSON.parse(message) : message;
          return backend.post(cmd, args);
        },
      },
    },
  };
}
