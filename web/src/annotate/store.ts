// The annotate window's state and everything that changes it: the item asked
// for, its source record and picture, the tool, the drawing's history with
// undo and redo, the selection, the style and the output size, the shape
// being drawn, the text being typed, the colour menu, the load and export
// errors, the export under way and what the window's keys mean.
//
// Actions go in through `dispatch`, the state comes out of `getState`, and
// `subscribe` tells when it changed. The store touches no page: the picture,
// the paint and the stage's rendering it asks of its host.

import { subscribe as subscribeEvent, type Listen } from '../shell/events';
import type { Platform } from '../shell/platform';
import type { ViewStore } from '../shell/useStore';
import { createChanges, handle, liveness, type Handlers } from '../shell/viewStore';
import type { AnnotateApi, AnnotateSourceDto } from './api';
import { annotateErrorMessage, dataUrlToBytes, defaultSaveName, type ExportAction } from './exportFormat';
import { fitScale, FIT_BOX, toImageLength, type Point, type Size } from './geometry';
import { annotateKeyAction, type KeyAction, type KeyInput } from './keys';
import {
  buildShape,
  commitHistory,
  DEFAULT_COLOR,
  DEFAULT_STROKE_WIDTH,
  DEFAULT_TEXT_SIZE,
  emptyHistory,
  keepSelection,
  newAnnotationId,
  redoHistory,
  restyle,
  TEXT_FONT_FAMILY,
  undoHistory,
  type Annotation,
  type History,
  type OutputScale,
  type Style,
  type Tool,
} from './model';

export interface TextEditorState {
  mode: { kind: 'create'; point: Point } | { kind: 'edit'; objectId: string; original: Point };
  value: string;
  color: string;
  /** Image pixels. */
  fontSize: number;
  isComposing: boolean;
}

/** A shape being drawn, in image pixels. */
export type Drag = { start: Point; end: Point };

export const LOAD_FAILED = 'Could not load the image.';
export const EXPORT_FAILED = 'Could not export the annotated image.';
const SAVE_FILTERS = [{ name: 'PNG image', extensions: ['png'] }];

export interface AnnotateState {
  /** The item asked for. */
  itemId: string;
  /** A save asked for with the source: it runs once the picture is there. */
  pendingSave: boolean;
  source: AnnotateSourceDto | null;
  image: HTMLImageElement | null;
  tool: Tool;
  history: History;
  selectedId: string | null;
  style: Style;
  outputScale: OutputScale;
  drag: Drag | null;
  textEditor: TextEditorState | null;
  colorMenuOpen: boolean;
  loadError: string | null;
  /** The export the buttons show as under way, and the last one's failure. */
  exportState: { action: ExportAction | null; error: string | null };
  /** An export runs: a second one asked for meanwhile is ignored. */
  exportBusy: boolean;
  // Derived from the above on every change.
  /** The source's size in image pixels. */
  size: Size;
  /** Screen pixels per image pixel. */
  scale: number;
  selected: Annotation | null;
}

type BaseState = Omit<AnnotateState, 'size' | 'scale' | 'selected'>;

/** What the store needs of the page around it. */
export interface AnnotateHost {
  /** Loads a picture and hands it over, or null when it cannot be read; the stop drops it. */
  loadPicture(url: string, done: (picture: HTMLImageElement | null) => void): () => void;
  /** Resolves once the page has drawn what was changed before the call. */
  nextPaint(): Promise<void>;
  /** The stage as a PNG data URL at the output size; null while no stage is drawn. */
  renderPng(size: Size, scale: number, outputScale: OutputScale): string | null;
  /** Gives the keyboard back to the text area, after the next frame. */
  focusText(): void;
}

export interface AnnotateStoreOptions {
  api: AnnotateApi;
  host: AnnotateHost;
  /** The page address's query: the item to open and whether to save it. */
  search: string;
  listen?: Listen;
}

/** A window key's meaning, from `annotateKey`. */
export type AnnotateKey = KeyAction | { type: 'closeColorMenu' };

export type AnnotateAction =
  | { type: 'sourceChanged'; payload: unknown }
  | { type: 'tool'; tool: Tool }
  /** A click or tap on an annotation. */
  | { type: 'select'; id: string }
  /** An annotation moved, resized or reshaped on the stage. */
  | { type: 'replace'; annotation: Annotation }
  | { type: 'editText'; id: string }
  | { type: 'undo' }
  | { type: 'redo' }
  | { type: 'style'; patch: Partial<Style> }
  | { type: 'outputScale'; value: OutputScale }
  | { type: 'colorMenu'; open: boolean }
  | { type: 'textChange'; patch: Partial<TextEditorState> }
  | { type: 'textCommit' }
  | { type: 'textCancel' }
  /** Any press on the stage. */
  | { type: 'pressStage' }
  /** A main-button press on the picture or the bare stage, at this image point. */
  | { type: 'pressImage'; point: Point }
  | { type: 'dragMove'; point: Point }
  /** The drawing press ended, here when the pointer was over the stage. */
  | { type: 'dragEnd'; point: Point | null }
  | { type: 'export'; action: ExportAction }
  | { type: 'hide' }
  /** A press on the toolbar's own surface. */
  | { type: 'moveWindow' }
  | { type: 'key'; key: AnnotateKey };

/** Its `start` loads the item asked for and hears the backend's requests for others. */
export type AnnotateStore = ViewStore<AnnotateState, AnnotateAction>;

/**
 * What a key does: null when nothing (its default then proceeds), 'none' when
 * it is taken without an action.
 */
export function annotateKey(state: AnnotateState, input: KeyInput, platform: Platform): AnnotateKey | 'none' | null {
  if (input.key === 'Escape' && state.colorMenuOpen) return { type: 'closeColorMenu' };
  return annotateKeyAction(input, state.selected !== null, platform);
}

/** The style controls: what they show (the text being typed's, the selection's, else the style) and which apply. */
export function shownStyle(state: AnnotateState) {
  const { textEditor: editor, selected, style } = state;
  return {
    color: editor?.color ?? (selected && selected.kind !== 'redaction' ? selected.color : style.color),
    colorDisabled: selected?.kind === 'redaction',
    strokeWidth:
      selected && (selected.kind === 'arrow' || selected.kind === 'rect' || selected.kind === 'ellipse')
        ? selected.strokeWidth
        : style.strokeWidth,
    strokeDisabled: selected?.kind === 'text' || selected?.kind === 'redaction',
    fontSize: editor?.fontSize ?? (selected?.kind === 'text' ? selected.fontSize : style.fontSize),
    fontSizeDisabled: selected !== null && selected.kind !== 'text',
  };
}

/** The picture is on the stage. */
export function isReady(state: AnnotateState): boolean {
  return state.source !== null && state.image !== null;
}

export function canExport(state: AnnotateState): boolean {
  return isReady(state) && !state.exportBusy && state.exportState.action === null && state.textEditor === null;
}

/** The source's size in image pixels; its picture's own size when the record has none. */
function sourceSize(source: AnnotateSourceDto | null, image: HTMLImageElement | null): Size {
  if (source && source.width > 0 && source.height > 0) return { width: source.width, height: source.height };
  if (image && image.naturalWidth > 0 && image.naturalHeight > 0) return { width: image.naturalWidth, height: image.naturalHeight };
  return { width: source?.width ?? 0, height: source?.height ?? 0 };
}

function defaultStyle(scale: number): Style {
  return { color: DEFAULT_COLOR, strokeWidth: DEFAULT_STROKE_WIDTH, fontSize: toImageLength(DEFAULT_TEXT_SIZE, scale) };
}

function derive(base: BaseState, before?: AnnotateState): AnnotateState {
  const measured = sourceSize(base.source, base.image);
  // Kept as it was while it holds, so that what draws it is not drawn again.
  const size = before && before.size.width === measured.width && before.size.height === measured.height ? before.size : measured;
  return {
    ...base,
    size,
    scale: base.source ? fitScale(size, FIT_BOX) : 1,
    selected: base.history.present.find((a) => a.id === base.selectedId) ?? null,
  };
}

/** Loading a source resets the editor; only the output size survives. */
const FRESH_EDITOR = (): Omit<BaseState, 'itemId' | 'pendingSave' | 'outputScale' | 'exportBusy'> => ({
  source: null,
  image: null,
  tool: 'arrow',
  history: emptyHistory(),
  selectedId: null,
  style: defaultStyle(1),
  drag: null,
  textEditor: null,
  colorMenuOpen: false,
  loadError: null,
  exportState: { action: null, error: null },
});

const noop = () => undefined;

export function createAnnotateStore(options: AnnotateStoreOptions): AnnotateStore {
  const { api, host, listen } = options;
  const changes = createChanges();
  const asked = new URLSearchParams(options.search);

  let state: AnnotateState = derive({
    itemId: asked.get('item') ?? '',
    pendingSave: asked.get('action') === 'save',
    outputScale: 1,
    exportBusy: false,
    ...FRESH_EDITOR(),
  });

  function set(patch: Partial<BaseState>) {
    state = derive({ ...state, ...patch }, state);
    changes.changed();
  }

  // ---- liveness: answers that come after the stop are dropped ----
  const life = liveness();
  const alive = life.alive;

  // ---- the source and its picture ----
  // Each load lives until the next one or the stop: answers for an earlier one are dropped.
  const loads = liveness();
  let stopPicture: () => void = noop;

  function dropLoad() {
    loads.stop();
    stopPicture();
    stopPicture = noop;
  }

  function load() {
    dropLoad();
    set(FRESH_EDITOR());
    const id = state.itemId;
    if (!id) return;
    loads.start();
    const current = loads.alive();
    api.getAnnotateSource(id).then(
      (dto) => {
        if (!current()) return;
        set({ source: dto, style: defaultStyle(fitScale(dto, FIT_BOX)) });
        stopPicture = host.loadPicture(dto.imageUrl, (picture) => {
          if (!current()) return;
          if (!picture) {
            set({ loadError: LOAD_FAILED });
            return;
          }
          set({ image: picture });
          runPendingSave();
        });
      },
      (error) => {
        if (current()) set({ loadError: annotateErrorMessage(error, LOAD_FAILED) });
      },
    );
  }

  function sourceChanged(payload: unknown) {
    const p = payload as { action?: unknown; id?: unknown } | null;
    const id = p?.id;
    if (typeof id !== 'string' || id === '') return;
    set({ itemId: id, pendingSave: p?.action === 'save' });
    load();
  }

  // ---- the drawing and its history ----
  function commit(next: Annotation[], select: string | null) {
    set({ history: commitHistory(state.history, next), selectedId: keepSelection(next, select) });
  }

  function step(to: (h: History) => History) {
    const history = to(state.history);
    set({ history, selectedId: keepSelection(history.present, state.selectedId) });
  }

  function deleteSelected() {
    const sel = state.selected;
    if (!sel) return;
    commit(
      state.history.present.filter((a) => a.id !== sel.id),
      null,
    );
  }

  function replace(next: Annotation) {
    commit(
      state.history.present.map((a) => (a.id === next.id ? next : a)),
      next.id,
    );
  }

  function finishShape(start: Point, end: Point) {
    const made = buildShape(state.tool, start, end, state.style, state.scale, newAnnotationId());
    if (!made) return;
    commit([...state.history.present, made], made.id);
    set({ tool: 'select' });
  }

  function pressImage(point: Point) {
    if (state.textEditor) return;
    const { tool, style } = state;
    set({ selectedId: null });
    if (tool === 'select') return;
    if (tool === 'text') {
      set({
        drag: null,
        textEditor: {
          mode: { kind: 'create', point: { x: Math.round(point.x), y: Math.round(point.y) } },
          value: '',
          color: style.color,
          fontSize: style.fontSize,
          isComposing: false,
        },
      });
      return;
    }
    set({ drag: { start: point, end: point } });
  }

  function endDrag(point: Point | null) {
    const d = state.drag;
    set({ drag: null });
    if (d) finishShape(d.start, point ?? d.end);
  }

  // ---- the text being typed ----
  function editText(id: string) {
    const target = state.history.present.find((a) => a.id === id);
    if (!target || target.kind !== 'text') return;
    set({
      selectedId: id,
      tool: 'select',
      textEditor: {
        mode: { kind: 'edit', objectId: id, original: { x: target.x, y: target.y } },
        value: target.text,
        color: target.color,
        fontSize: target.fontSize,
        isComposing: false,
      },
    });
  }

  function commitText() {
    const editor = state.textEditor;
    if (!editor) return;
    set({ textEditor: null });
    const text = editor.value.trim();
    if (text === '') return;
    const list = state.history.present;
    if (editor.mode.kind === 'create') {
      const id = newAnnotationId();
      const made: Annotation = {
        id,
        kind: 'text',
        x: Math.round(editor.mode.point.x),
        y: Math.round(editor.mode.point.y),
        text,
        color: editor.color,
        fontSize: editor.fontSize,
        fontFamily: TEXT_FONT_FAMILY,
      };
      commit([...list, made], id);
      set({ tool: 'select' });
      return;
    }
    const id = editor.mode.objectId;
    commit(
      list.map((a) => (a.id === id && a.kind === 'text' ? { ...a, text, color: editor.color, fontSize: editor.fontSize } : a)),
      id,
    );
  }

  // ---- styles ----
  function applyStyle(patch: Partial<Style>) {
    set({ style: { ...state.style, ...patch } });
    const { textEditor: editor, selected: sel } = state;
    if (editor) {
      set({
        textEditor: {
          ...editor,
          ...(patch.color ? { color: patch.color } : {}),
          ...(patch.fontSize ? { fontSize: patch.fontSize } : {}),
        },
      });
      host.focusText();
      return;
    }
    if (!sel) return;
    const next = restyle(sel, patch);
    if (next !== sel) replace(next);
  }

  // ---- export ----
  async function runExport(action: ExportAction) {
    const { source: src, image, size, scale, outputScale, textEditor: editor } = state;
    if (!src || !image || editor || state.exportBusy) return;
    const live = alive();
    set({ exportBusy: true, exportState: { action, error: null } });
    try {
      // Rendering a large picture holds the page for a while: the buttons show
      // that an export is under way before it starts.
      await host.nextPaint();
      if (!live()) return;
      const url = state.source === src ? host.renderPng(size, scale, outputScale) : null;
      if (url === null) {
        set({ exportState: { action: null, error: null } });
        return;
      }
      const pngBytes = dataUrlToBytes(url);
      if (action === 'save') {
        const path = await api.chooseSavePath({ defaultPath: defaultSaveName(), filters: SAVE_FILTERS });
        if (!live()) return;
        if (typeof path === 'string' && path !== '') await api.saveAnnotatedPng(path, pngBytes);
      } else {
        await (action === 'copy' ? api.commitAnnotatedImage : api.copyPasteAnnotatedImage)(src.id, pngBytes);
        if (!live()) return;
        await api.hideAnnotateWindow();
      }
      if (live()) set({ exportState: { action: null, error: null } });
    } catch (error) {
      if (live()) set({ exportState: { action: null, error: annotateErrorMessage(error, EXPORT_FAILED) } });
    } finally {
      if (live()) {
        set({ exportBusy: false });
        runPendingSave();
      }
    }
  }

  function runPendingSave() {
    if (!state.pendingSave || !isReady(state) || state.exportBusy) return;
    set({ pendingSave: false });
    void runExport('save');
  }

  const hide = () => void api.hideAnnotateWindow().catch(noop);

  // ---- keys ----
  const keyHandlers: Handlers<AnnotateKey> = {
    closeColorMenu: () => set({ colorMenuOpen: false }),
    deselect: () => set({ selectedId: null }),
    hide,
    export: ({ action }) => void runExport(action),
    delete: deleteSelected,
    tool: ({ tool }) => !state.textEditor && set({ tool }),
    undo: () => step(undoHistory),
    redo: () => step(redoHistory),
  };

  // ---- the dispatcher ----
  const handlers: Handlers<AnnotateAction> = {
    sourceChanged: ({ payload }) => sourceChanged(payload),
    tool: ({ tool }) => set({ tool }),
    select: ({ id }) => set({ selectedId: id, tool: 'select' }),
    replace: ({ annotation }) => replace(annotation),
    editText: ({ id }) => editText(id),
    undo: () => step(undoHistory),
    redo: () => step(redoHistory),
    style: ({ patch }) => applyStyle(patch),
    outputScale: ({ value }) => set({ outputScale: value }),
    colorMenu: ({ open }) => set({ colorMenuOpen: open }),
    textChange: ({ patch }) => state.textEditor && set({ textEditor: { ...state.textEditor, ...patch } }),
    textCommit: () => commitText(),
    textCancel: () => set({ textEditor: null }),
    pressStage: () => set({ loadError: null, exportState: { ...state.exportState, error: null } }),
    pressImage: ({ point }) => pressImage(point),
    dragMove: ({ point }) => state.drag && set({ drag: { ...state.drag, end: point } }),
    dragEnd: ({ point }) => endDrag(point),
    export: ({ action }) => void runExport(action),
    hide,
    moveWindow: () => void api.beginWindowDrag().catch(noop),
    key: ({ key }) => handle(keyHandlers, key),
  };

  const dispatch = changes.dispatcher(handlers);

  function start(): () => void {
    life.start();
    // An export of an earlier life ended unheard: none runs now.
    if (state.exportBusy) set({ exportBusy: false });
    load();
    const stop = subscribeEvent('annotate_source_changed', (payload) => dispatch({ type: 'sourceChanged', payload }), listen);
    return () => {
      life.stop();
      stop();
      dropLoad();
    };
  }

  return {
    getState: () => state,
    subscribe: changes.subscribe,
    dispatch,
    start,
  };
}
