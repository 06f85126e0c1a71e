// @vitest-environment node
// The annotate window's store without a page: each case runs a sequence of
// actions, window keys, backend events and answers against the fake backend,
// and names the state it must reach and what it must have sent.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Bridge } from '../shell/bridge';
import { FakeBackend, imageItem, textItem, type FakeBackendState } from '../testing/fakeBackend';
import { annotateCommands } from './api';
import { outputSize, type Point, type Size } from './geometry';
import type { Annotation, Tool } from './model';
import {
  annotateKey,
  canExport,
  createAnnotateStore,
  isReady,
  shownStyle,
  type AnnotateAction,
  type AnnotateHost,
  type AnnotateState,
} from './store';

afterEach(() => {
  vi.useRealTimers();
});

type Step =
  | AnnotateAction
  /** A window key; `field` when it comes from an input. */
  | { press: string; ctrl?: boolean; shift?: boolean; field?: boolean }
  /** An action made from the state as it is then (to name an annotation by its place). */
  | { act: (s: AnnotateState) => AnnotateAction }
  /** A press and a drag across the picture, after choosing the tool when one is named. */
  | { draw: [Point, Point]; tool?: Tool }
  | { emit: string; payload?: unknown }
  /** Answers of this command wait until released. */
  | { hold: string }
  /** Answers the oldest held call of the command with this value, else as the backend would. */
  | { release: string; answer?: unknown }
  | { backend: (b: FakeBackend) => void }
  /** The stage leaves the page. */
  | { stageGone: true }
  /** The view goes: the store is stopped. */
  | { stop: true }
  /** Steps taken in one moment, with no time passing between them. */
  | { together: Step[] };

interface Case {
  name: string;
  backend?: FakeBackendState;
  /** The page address's query; an image "img" is asked for unless it says otherwise. */
  search?: string;
  /** Picture addresses that cannot be read. */
  broken?: string[];
  steps: Step[];
  /** Parts of what is seen at the end (see `seen`); `sent` lists every call of the commands it names. */
  reach: Record<string, unknown>;
}

const picture = (id: string, width: number, height: number) => imageItem({ id, imageUrl: `/fixture/${id}.png`, width, height });
const img = picture('img', 500, 300);

/** The first bytes of a PNG of this size: enough for the backend to take it and tell its size. */
function pngUrl(size: Size): string {
  const bytes = Buffer.alloc(24);
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]).copy(bytes);
  bytes.write('IHDR', 12, 'latin1');
  bytes.writeUInt32BE(size.width, 16);
  bytes.writeUInt32BE(size.height, 20);
  return `data:image/png;base64,${bytes.toString('base64')}`;
}

class FakeHost implements AnnotateHost {
  stage = true;
  focusedText = 0;
  broken: string[] = [];
  loadPicture(url: string, done: (picture: HTMLImageElement | null) => void) {
    const timer = setTimeout(() => done(this.broken.includes(url) ? null : ({ naturalWidth: 1, naturalHeight: 1 } as HTMLImageElement)), 5);
    return () => clearTimeout(timer);
  }
  nextPaint() {
    return new Promise<void>((resolve) => setTimeout(resolve, 16));
  }
  renderPng(size: Size, _scale: number, outputScale: number) {
    return this.stage ? pngUrl(outputSize(size, outputScale)) : null;
  }
  focusText() {
    this.focusedText += 1;
  }
}

/** An annotation as the case names it: without its id. */
function drawn(a: Annotation | null) {
  if (!a) return null;
  const { id: _id, ...rest } = a;
  return rest;
}

function seen(s: AnnotateState, backend: FakeBackend, host: FakeHost, sentOf: string[], changedAfterStop: boolean) {
  const editor = s.textEditor;
  return {
    changedAfterStop,
    source: s.source?.id ?? null,
    ready: isReady(s),
    scale: s.scale,
    tool: s.tool,
    drawing: s.history.present.map(drawn),
    selected: drawn(s.selected),
    undoable: s.history.past.length,
    redoable: s.history.future.length,
    style: s.style,
    shown: shownStyle(s),
    outputScale: s.outputScale,
    drag: s.drag,
    editor: editor ? { mode: editor.mode.kind, value: editor.value, color: editor.color, fontSize: editor.fontSize } : null,
    colorMenuOpen: s.colorMenuOpen,
    loadError: s.loadError,
    exporting: s.exportState.action,
    exportError: s.exportState.error,
    busy: s.exportBusy,
    canExport: canExport(s),
    pendingSave: s.pendingSave,
    exported: backend.exports.map((e) => ({
      cmd: e.cmd,
      size: [new DataView(e.bytes.buffer).getUint32(16), new DataView(e.bytes.buffer).getUint32(20)],
      ...(e.path ? { path: e.path } : { sourceId: e.sourceId }),
    })),
    sent: Object.fromEntries(sentOf.map((cmd) => [cmd, backend.callsOf(cmd)])),
    focusedText: host.focusedText,
  };
}

async function play(c: Case) {
  vi.useFakeTimers();
  const backend = new FakeBackend(c.backend ?? { history: [img] });
  const bridge = new Bridge(backend);
  backend.deliver = (handler, record) => bridge.deliver(handler, record);
  const host = new FakeHost();
  host.broken = c.broken ?? [];
  const store = createAnnotateStore({
    api: annotateCommands((cmd, args) => bridge.invoke(cmd, args)),
    listen: (event, handler) => bridge.listen(event, handler),
    host,
    search: c.search ?? '?window=annotate&item=img',
  });
  const held = new Map<string, ((value?: unknown) => void)[]>();
  const settle = () => vi.advanceTimersByTimeAsync(50);
  const dispatch = (action: AnnotateAction) => store.dispatch(action);
  const stop = store.start();
  let stopped = false;
  let changedAfterStop = false;
  store.subscribe(() => {
    if (stopped) changedAfterStop = true;
  });
  await settle();
  const run = (step: Step) => {
    if ('type' in step) dispatch(step);
    else if ('act' in step) dispatch(step.act(store.getState()));
    else if ('press' in step) {
      const input = { key: step.press, shiftKey: !!step.shift, ctrlKey: !!step.ctrl, metaKey: false, altKey: false, inField: !!step.field };
      const key = annotateKey(store.getState(), input, 'other');
      if (key !== null && key !== 'none') dispatch({ type: 'key', key });
    } else if ('draw' in step) {
      if (step.tool) dispatch({ type: 'tool', tool: step.tool });
      const [from, to] = step.draw;
      dispatch({ type: 'pressStage' });
      dispatch({ type: 'pressImage', point: from });
      dispatch({ type: 'dragMove', point: { x: (from.x + to.x) / 2, y: (from.y + to.y) / 2 } });
      dispatch({ type: 'dragMove', point: to });
      dispatch({ type: 'dragEnd', point: to });
    } else if ('emit' in step) backend.emit(step.emit, step.payload ?? null);
    else if ('hold' in step) {
      const cmd = step.hold;
      held.set(cmd, []);
      backend.on(
        cmd,
        (args, b) =>
          new Promise((answer) => held.get(cmd)!.push((value) => answer(value === undefined ? b.standard(cmd, args) : value))),
      );
    } else if ('release' in step) held.get(step.release)!.shift()!(step.answer);
    else if ('backend' in step) step.backend(backend);
    else if ('stageGone' in step) host.stage = false;
    else if ('stop' in step) {
      stop();
      stopped = true;
    } else step.together.forEach(run);
  };
  for (const step of c.steps) {
    run(step);
    await settle();
  }
  const sentOf = Object.keys((c.reach.sent as Record<string, unknown>) ?? {});
  const result = seen(store.getState(), backend, host, sentOf, changedAfterStop);
  if (!stopped) stop();
  return result;
}

const p = (x: number, y: number): Point => ({ x, y });
const RED = '#ff2d55';
const BLUE = '#007aff';
const rect = (x: number, y: number, width: number, height: number, extra: Record<string, unknown> = {}) => ({
  kind: 'rect',
  x,
  y,
  width,
  height,
  ...extra,
});
/** The id of the annotation drawn at this place of the list. */
const nth = (s: AnnotateState, at: number) => s.history.present[at].id;
const typeText = (at: Point, value: string): Step[] => [
  { type: 'tool', tool: 'text' },
  { type: 'pressImage', point: at },
  { type: 'textChange', patch: { value } },
];

const cases: Case[] = [
  // ---- the source ----
  {
    name: 'loads the item of the address; the picture makes it ready with the arrow tool and nothing drawn',
    steps: [],
    reach: {
      source: 'img',
      ready: true,
      scale: 1,
      tool: 'arrow',
      drawing: [],
      style: { color: RED, strokeWidth: 3, fontSize: 16 },
      canExport: true,
      sent: { get_annotate_source: [{ id: 'img' }] },
    },
  },
  {
    name: 'a source larger than the window is shown scaled down; the text size stays 16 screen pixels',
    backend: { history: [picture('img', 1960, 1240)] },
    steps: [],
    reach: { scale: 0.5, style: { fontSize: 32 } },
  },
  {
    name: 'an address without an item asks for nothing and waits',
    search: '?window=annotate',
    steps: [],
    reach: { source: null, ready: false, canExport: false, sent: { get_annotate_source: [] } },
  },
  {
    name: 'a source the backend refuses shows its message',
    backend: { history: [textItem('words', { id: 'img' })] },
    steps: [],
    reach: { source: null, loadError: 'selected item is not an image' },
  },
  {
    name: 'a picture that cannot be read shows the fixed text',
    broken: ['/fixture/img.png'],
    steps: [],
    reach: { source: 'img', ready: false, loadError: 'Could not load the image.' },
  },
  {
    name: 'a press on the stage clears the load error',
    broken: ['/fixture/img.png'],
    steps: [{ type: 'pressStage' }],
    reach: { loadError: null },
  },
  {
    name: 'a new source request resets the editor; only the output size survives',
    backend: { history: [img, picture('img2', 64, 48)] },
    steps: [
      { draw: [p(10, 10), p(110, 60)], tool: 'rect' },
      { type: 'style', patch: { color: BLUE } },
      { type: 'outputScale', value: 0.5 },
      { type: 'colorMenu', open: true },
      ...typeText(p(5, 5), 'half'),
      { emit: 'annotate_source_changed', payload: { action: null, id: 'img2' } },
    ],
    reach: {
      source: 'img2',
      ready: true,
      tool: 'arrow',
      drawing: [],
      selected: null,
      undoable: 0,
      redoable: 0,
      style: { color: RED, strokeWidth: 3, fontSize: 16 },
      outputScale: 0.5,
      editor: null,
      colorMenuOpen: false,
      sent: { get_annotate_source: [{ id: 'img' }, { id: 'img2' }] },
    },
  },
  {
    name: 'the same item asked for again loads anew with an empty drawing',
    steps: [{ draw: [p(10, 10), p(110, 60)] }, { emit: 'annotate_source_changed', payload: { id: 'img' } }],
    reach: { ready: true, drawing: [], undoable: 0, sent: { get_annotate_source: [{ id: 'img' }, { id: 'img' }] } },
  },
  {
    name: 'a request without an id is ignored',
    steps: [{ draw: [p(10, 10), p(110, 60)] }, { emit: 'annotate_source_changed', payload: { id: '' } }],
    reach: { drawing: [{ kind: 'arrow' }], sent: { get_annotate_source: [{ id: 'img' }] } },
  },
  {
    name: 'the answer for an earlier request is dropped',
    backend: { history: [img, picture('img2', 64, 48)] },
    steps: [
      { hold: 'get_annotate_source' },
      { emit: 'annotate_source_changed', payload: { id: 'img' } },
      { emit: 'annotate_source_changed', payload: { id: 'img2' } },
      { release: 'get_annotate_source' },
    ],
    reach: { source: null, ready: false },
  },

  // ---- drawing and the history ----
  {
    name: 'a drawn shape is committed and selected, and the tool goes back to select',
    steps: [{ draw: [p(300, 120), p(200, 40)], tool: 'rect' }],
    reach: {
      drawing: [rect(200, 40, 100, 80, { color: RED, strokeWidth: 3 })],
      selected: rect(200, 40, 100, 80),
      tool: 'select',
      drag: null,
      undoable: 1,
    },
  },
  {
    name: 'a press without movement deselects, adds nothing and keeps the tool',
    steps: [{ draw: [p(10, 10), p(110, 60)] }, { type: 'tool', tool: 'rect' }, { draw: [p(400, 40), p(400, 40)] }],
    reach: { drawing: [{ kind: 'arrow' }], selected: null, tool: 'rect', undoable: 1 },
  },
  {
    name: 'the shape follows the drag until it ends',
    steps: [{ type: 'tool', tool: 'ellipse' }, { type: 'pressImage', point: p(10, 10) }, { type: 'dragMove', point: p(50, 30) }],
    reach: { drag: { start: p(10, 10), end: p(50, 30) }, drawing: [], tool: 'ellipse' },
  },
  {
    name: 'a drag that ends off the stage ends where the pointer last was',
    steps: [
      { type: 'tool', tool: 'redaction' },
      { type: 'pressImage', point: p(10, 10) },
      { type: 'dragMove', point: p(50, 30) },
      { type: 'dragEnd', point: null },
    ],
    reach: { drawing: [{ kind: 'redaction', x: 10, y: 10, width: 40, height: 20 }] },
  },
  {
    name: 'undo and redo step across commits; a new commit drops what was undone',
    steps: [
      { draw: [p(10, 10), p(110, 60)], tool: 'arrow' },
      { draw: [p(200, 40), p(300, 120)], tool: 'rect' },
      { draw: [p(320, 150), p(420, 250)], tool: 'ellipse' },
      { press: 'z', ctrl: true },
      { press: 'z', ctrl: true },
      { press: 'z', ctrl: true, shift: true },
      { type: 'undo' },
      { type: 'redo' },
      { press: 'y', ctrl: true },
      { type: 'undo' },
      { type: 'undo' },
      { draw: [p(20, 200), p(120, 280)], tool: 'redaction' },
    ],
    reach: { drawing: [{ kind: 'arrow' }, { kind: 'redaction' }], undoable: 2, redoable: 0 },
  },
  {
    name: 'a mosaic on a picture shown at full size has blocks of 14 pixels',
    steps: [{ draw: [p(20, 20), p(120, 100)], tool: 'redaction' }],
    reach: { scale: 1, drawing: [{ kind: 'redaction', intensity: 14 }] },
  },
  {
    name: 'a mosaic on a large picture keeps blocks 14 screen pixels wide through a resize, undo and redo',
    backend: { history: [picture('img', 3840, 2160)] },
    steps: [
      { draw: [p(200, 200), p(1200, 800)], tool: 'redaction' },
      { act: (s) => ({ type: 'replace', annotation: { ...s.history.present[0], width: 1500 } as Annotation }) },
      { type: 'undo' },
      { type: 'redo' },
    ],
    // Shown at 980 / 3840: 14 screen pixels are 55 image pixels.
    reach: {
      scale: 980 / 3840,
      drawing: [{ kind: 'redaction', x: 200, y: 200, width: 1500, height: 600, intensity: 55 }],
      undoable: 2,
    },
  },
  {
    name: 'undo keeps the selection while the selected annotation stays, and drops it when it goes',
    steps: [{ draw: [p(10, 10), p(110, 60)], tool: 'rect' }, { type: 'style', patch: { strokeWidth: 8 } }, { type: 'undo' }],
    reach: { selected: rect(10, 10, 100, 50, { strokeWidth: 3 }), undoable: 1, redoable: 1 },
  },
  {
    name: 'undoing a shape drops its selection for good',
    steps: [{ draw: [p(10, 10), p(110, 60)], tool: 'rect' }, { type: 'undo' }, { type: 'redo' }],
    reach: { drawing: [rect(10, 10, 100, 50)], selected: null, undoable: 1 },
  },
  {
    name: 'Delete removes the selection; undo brings it back unselected',
    steps: [
      { draw: [p(10, 10), p(110, 60)], tool: 'arrow' },
      { draw: [p(200, 40), p(300, 120)], tool: 'rect' },
      { press: 'Delete' },
      { type: 'undo' },
    ],
    reach: { drawing: [{ kind: 'arrow' }, { kind: 'rect' }], selected: null, redoable: 1 },
  },
  {
    name: 'Backspace removes the selection; without one, Delete does nothing',
    steps: [{ draw: [p(200, 40), p(300, 120)], tool: 'rect' }, { press: 'Backspace' }, { press: 'Delete' }],
    reach: { drawing: [], undoable: 2 },
  },
  {
    name: 'a click on an annotation selects it with the select tool; a change of it is one step and keeps it selected',
    steps: [
      { draw: [p(200, 40), p(300, 120)], tool: 'rect' },
      { draw: [p(10, 10), p(110, 60)], tool: 'arrow' },
      { type: 'tool', tool: 'ellipse' },
      { act: (s) => ({ type: 'select', id: nth(s, 0) }) },
      { act: (s) => ({ type: 'replace', annotation: { ...s.history.present[0], x: 230 } as Annotation }) },
    ],
    reach: {
      tool: 'select',
      drawing: [rect(230, 40, 100, 80), { kind: 'arrow' }],
      selected: rect(230, 40, 100, 80),
      undoable: 3,
    },
  },

  // ---- selection and style ----
  {
    name: 'a style change applies to the selection as one step and becomes the style',
    steps: [
      { draw: [p(200, 40), p(300, 120)], tool: 'rect' },
      { type: 'style', patch: { color: BLUE } },
      { type: 'style', patch: { strokeWidth: 8 } },
    ],
    reach: {
      selected: rect(200, 40, 100, 80, { color: BLUE, strokeWidth: 8 }),
      style: { color: BLUE, strokeWidth: 8 },
      shown: { color: BLUE, strokeWidth: 8, colorDisabled: false, strokeDisabled: false, fontSizeDisabled: true },
      undoable: 3,
    },
  },
  {
    name: 'a mosaic takes no colour: the style changes, the drawing does not',
    steps: [{ draw: [p(20, 180), p(120, 280)], tool: 'redaction' }, { type: 'style', patch: { color: BLUE } }],
    reach: {
      drawing: [{ kind: 'redaction' }],
      undoable: 1,
      style: { color: BLUE },
      shown: { colorDisabled: true, strokeDisabled: true, fontSizeDisabled: true },
    },
  },
  {
    name: 'without a selection a style change is the style for what is drawn next',
    steps: [{ type: 'style', patch: { color: BLUE, strokeWidth: 6 } }, { draw: [p(200, 40), p(300, 120)], tool: 'rect' }],
    reach: { drawing: [rect(200, 40, 100, 80, { color: BLUE, strokeWidth: 6 })], undoable: 1 },
  },
  {
    name: 'the controls show the selection, and the style once it is deselected by Escape',
    steps: [
      { draw: [p(200, 40), p(300, 120)], tool: 'rect' },
      { type: 'style', patch: { color: BLUE } },
      { press: 'Escape' },
      { type: 'style', patch: { strokeWidth: 2 } },
    ],
    reach: {
      selected: null,
      drawing: [{ color: BLUE, strokeWidth: 3 }],
      shown: { color: BLUE, strokeWidth: 2, colorDisabled: false, fontSizeDisabled: false },
      sent: { hide_annotate_window: [] },
    },
  },
  {
    name: 'Escape closes the colour menu before anything else',
    steps: [{ draw: [p(200, 40), p(300, 120)], tool: 'rect' }, { type: 'colorMenu', open: true }, { press: 'Escape' }],
    reach: { colorMenuOpen: false, selected: { kind: 'rect' }, sent: { hide_annotate_window: [] } },
  },
  {
    name: 'Escape without a selection hides the window',
    steps: [{ press: 'Escape' }],
    reach: { sent: { hide_annotate_window: [{}] } },
  },
  {
    name: 'keys typed in a field do nothing of the window',
    steps: [
      { draw: [p(200, 40), p(300, 120)], tool: 'rect' },
      { press: 'Escape', field: true },
      { press: 'Delete', field: true },
      { press: 'a', field: true },
    ],
    reach: { selected: { kind: 'rect' }, tool: 'select', sent: { hide_annotate_window: [] } },
  },

  // ---- tools ----
  {
    name: 'the tool letters choose the tools',
    steps: [{ press: 'r' }, { press: 'o' }, { press: 'm' }, { press: 'T' }],
    reach: { tool: 'text' },
  },
  {
    name: 'the select tool only deselects on a press',
    steps: [{ draw: [p(200, 40), p(300, 120)], tool: 'rect' }, { type: 'pressImage', point: p(450, 250) }, { type: 'dragEnd', point: p(460, 260) }],
    reach: { selected: null, drag: null, tool: 'select', drawing: [{ kind: 'rect' }] },
  },

  // ---- the text editor ----
  {
    name: 'a press with the text tool opens the editor at the rounded point in the style',
    steps: [{ type: 'style', patch: { color: BLUE } }, { type: 'tool', tool: 'text' }, { type: 'pressImage', point: p(300.4, 59.6) }],
    reach: { editor: { mode: 'create', value: '', color: BLUE, fontSize: 16 }, canExport: false, drag: null },
  },
  {
    name: 'committing a typed text adds it trimmed, selected, with the select tool',
    steps: [...typeText(p(300, 60), '  Hello\nworld \n'), { type: 'textCommit' }],
    reach: {
      editor: null,
      drawing: [{ kind: 'text', x: 300, y: 60, text: 'Hello\nworld', color: RED, fontSize: 16 }],
      selected: { kind: 'text', text: 'Hello\nworld' },
      tool: 'select',
      shown: { fontSize: 16, strokeDisabled: true, fontSizeDisabled: false },
    },
  },
  {
    name: 'a blank text adds nothing and keeps the text tool',
    steps: [...typeText(p(60, 200), '   '), { type: 'textCommit' }],
    reach: { editor: null, drawing: [], undoable: 0, tool: 'text' },
  },
  {
    name: 'a cancelled text adds nothing',
    steps: [...typeText(p(60, 200), 'gone'), { type: 'textCancel' }],
    reach: { editor: null, drawing: [], tool: 'text' },
  },
  {
    name: 'editing a text opens it with its text, colour and size, and the select tool',
    steps: [...typeText(p(300, 60), 'Hello'), { type: 'textCommit' }, { type: 'tool', tool: 'arrow' }, { act: (s) => ({ type: 'editText', id: nth(s, 0) }) }],
    reach: { editor: { mode: 'edit', value: 'Hello', color: RED, fontSize: 16 }, tool: 'select', selected: { kind: 'text' } },
  },
  {
    name: 'an edit to blanks keeps the text; an edit to a word replaces it as one step',
    steps: [
      ...typeText(p(300, 60), 'Hello'),
      { type: 'textCommit' },
      { act: (s) => ({ type: 'editText', id: nth(s, 0) }) },
      { type: 'textChange', patch: { value: '   ' } },
      { type: 'textCommit' },
      { act: (s) => ({ type: 'editText', id: nth(s, 0) }) },
      { type: 'textChange', patch: { value: 'Bye' } },
      { type: 'style', patch: { fontSize: 28 } },
      { type: 'textCommit' },
    ],
    reach: { editor: null, drawing: [{ kind: 'text', x: 300, y: 60, text: 'Bye', fontSize: 28 }], selected: { text: 'Bye' }, undoable: 2 },
  },
  {
    name: 'only a text opens for editing',
    steps: [{ draw: [p(200, 40), p(300, 120)], tool: 'rect' }, { press: 'Escape' }, { act: (s) => ({ type: 'editText', id: nth(s, 0) }) }],
    reach: { editor: null, selected: null },
  },
  {
    name: 'while typing, the style sets the text’s colour and size and gives the keyboard back',
    steps: [
      ...typeText(p(300, 60), 'Hi'),
      { type: 'style', patch: { color: BLUE } },
      { type: 'style', patch: { fontSize: 28 } },
      { type: 'textCommit' },
    ],
    reach: { drawing: [{ kind: 'text', text: 'Hi', color: BLUE, fontSize: 28 }], style: { color: BLUE, fontSize: 28 }, focusedText: 2 },
  },
  {
    name: 'while typing, tool letters and presses on the stage do nothing, and no export runs',
    steps: [
      ...typeText(p(300, 60), 'Hi'),
      { press: 'r' },
      { type: 'pressImage', point: p(10, 10) },
      { press: 'c', ctrl: true },
      { type: 'export', action: 'save' },
    ],
    reach: { tool: 'text', editor: { mode: 'create', value: 'Hi' }, drag: null, busy: false, sent: { 'plugin:dialog|save': [], commit_annotated_image: [] } },
  },

  // ---- export ----
  {
    name: 'copy hands the PNG at the source size over and hides the window',
    steps: [{ draw: [p(10, 10), p(110, 60)] }, { press: 'c', ctrl: true }],
    reach: {
      exported: [{ cmd: 'commit_annotated_image', size: [500, 300], sourceId: 'img' }],
      sent: { hide_annotate_window: [{}] },
      busy: false,
      exporting: null,
      canExport: true,
    },
  },
  {
    name: 'copy and paste goes at the output size chosen',
    steps: [{ type: 'outputScale', value: 0.75 }, { press: 'Enter', ctrl: true }],
    reach: { exported: [{ cmd: 'copy_paste_annotated_image', size: [375, 225], sourceId: 'img' }], sent: { hide_annotate_window: [{}] } },
  },
  {
    name: 'save writes the chosen file and keeps the window',
    steps: [{ type: 'outputScale', value: 0.5 }, { type: 'export', action: 'save' }],
    reach: {
      exported: [{ cmd: 'save_annotated_png', size: [250, 150], path: '/home/user/Pictures/annotated.png' }],
      sent: {
        'plugin:dialog|save': [
          {
            options: {
              defaultPath: expect.stringMatching(/^annotated-image-\d{8}-\d{6}\.png$/),
              filters: [{ name: 'PNG image', extensions: ['png'] }],
            },
          },
        ],
        hide_annotate_window: [],
      },
      canExport: true,
    },
  },
  {
    name: 'a cancelled save dialog writes nothing',
    backend: { history: [img], saveDialogPath: null },
    steps: [{ press: 's', ctrl: true }],
    reach: { exported: [], exportError: null, canExport: true, sent: { save_annotated_png: [] } },
  },
  {
    name: 'while an export runs, the buttons show it and a second one is ignored',
    steps: [{ hold: 'plugin:dialog|save' }, { press: 's', ctrl: true }, { press: 'c', ctrl: true }, { type: 'export', action: 'save' }],
    reach: {
      busy: true,
      exporting: 'save',
      canExport: false,
      sent: { 'plugin:dialog|save': [expect.anything()], commit_annotated_image: [] },
    },
  },
  {
    name: 'once the export ends the next one runs',
    steps: [{ hold: 'plugin:dialog|save' }, { press: 's', ctrl: true }, { release: 'plugin:dialog|save', answer: '/tmp/a.png' }, { press: 'c', ctrl: true }],
    reach: {
      busy: false,
      exported: [
        { cmd: 'save_annotated_png', path: '/tmp/a.png' },
        { cmd: 'commit_annotated_image', sourceId: 'img' },
      ],
    },
  },
  {
    name: 'a failed copy keeps the window and the drawing and shows the backend’s message until a press on the stage',
    steps: [
      { draw: [p(10, 10), p(110, 60)] },
      { backend: (b) => b.fail('commit_annotated_image', { message: 'failed to copy annotated image: busy' }) },
      { press: 'c', ctrl: true },
    ],
    reach: {
      exportError: 'failed to copy annotated image: busy',
      busy: false,
      canExport: true,
      drawing: [{ kind: 'arrow' }],
      sent: { hide_annotate_window: [] },
    },
  },
  {
    name: 'a press on the stage clears the export error',
    steps: [{ backend: (b) => b.fail('commit_annotated_image', { message: 'busy' }) }, { press: 'c', ctrl: true }, { type: 'pressStage' }],
    reach: { exportError: null },
  },
  {
    name: 'an export whose stage has gone by the paint does nothing',
    steps: [{ stageGone: true }, { press: 'c', ctrl: true }],
    reach: { exported: [], exporting: null, exportError: null, busy: false, sent: { commit_annotated_image: [] } },
  },
  {
    name: 'an export overtaken by a new source before the paint hands nothing over',
    steps: [{ together: [{ press: 'c', ctrl: true }, { emit: 'annotate_source_changed', payload: { id: 'img' } }] }],
    reach: { ready: true, exported: [], exporting: null, busy: false, canExport: true, sent: { commit_annotated_image: [] } },
  },
  {
    name: 'a copy answered after the stop changes nothing and does not hide the window',
    steps: [{ hold: 'commit_annotated_image' }, { press: 'c', ctrl: true }, { stop: true }, { release: 'commit_annotated_image' }],
    reach: { changedAfterStop: false, exporting: 'copy', busy: true, sent: { hide_annotate_window: [] } },
  },
  {
    name: 'a save path chosen after the stop writes nothing',
    steps: [{ hold: 'plugin:dialog|save' }, { press: 's', ctrl: true }, { stop: true }, { release: 'plugin:dialog|save', answer: '/tmp/a.png' }],
    reach: { changedAfterStop: false, exported: [], sent: { save_annotated_png: [] } },
  },
  {
    name: 'an export stopped before its paint renders and sends nothing',
    steps: [{ together: [{ press: 'c', ctrl: true }, { stop: true }] }],
    reach: { changedAfterStop: false, exported: [], sent: { commit_annotated_image: [] } },
  },
  {
    name: 'a source answered after the stop is not shown',
    steps: [{ hold: 'get_annotate_source' }, { emit: 'annotate_source_changed', payload: { id: 'img' } }, { stop: true }, { release: 'get_annotate_source' }],
    reach: { changedAfterStop: false, source: null, ready: false },
  },
  {
    name: 'nothing exports before the picture is there',
    broken: ['/fixture/img.png'],
    steps: [{ press: 'c', ctrl: true }, { type: 'export', action: 'save' }],
    reach: { busy: false, sent: { commit_annotated_image: [], 'plugin:dialog|save': [] } },
  },
  {
    name: 'a save asked for with the address runs once the picture is there',
    search: '?window=annotate&item=img&action=save',
    steps: [],
    reach: { pendingSave: false, exported: [{ cmd: 'save_annotated_png', size: [500, 300] }], sent: { 'plugin:dialog|save': [expect.anything()] } },
  },
  {
    name: 'a save asked for with a new source runs once its picture is there, once',
    backend: { history: [img, picture('img2', 64, 48)] },
    steps: [{ emit: 'annotate_source_changed', payload: { action: 'save', id: 'img2' } }, { emit: 'annotate_source_changed', payload: { id: 'img' } }],
    reach: {
      source: 'img',
      pendingSave: false,
      exported: [{ cmd: 'save_annotated_png', size: [64, 48] }],
      sent: { 'plugin:dialog|save': [expect.anything()] },
    },
  },
  {
    name: 'a second source asked to save while a save waits on its dialog loads anew and saves in turn',
    backend: { history: [img, picture('img2', 64, 48)] },
    steps: [
      { hold: 'plugin:dialog|save' },
      { press: 's', ctrl: true },
      { emit: 'annotate_source_changed', payload: { action: 'save', id: 'img2' } },
    ],
    reach: {
      source: 'img2',
      ready: true,
      pendingSave: true,
      busy: true,
      exporting: null,
      canExport: false,
      sent: { 'plugin:dialog|save': [expect.anything()] },
    },
  },
  {
    name: '… and once the first save ends, the second runs with its own picture',
    backend: { history: [img, picture('img2', 64, 48)] },
    steps: [
      { hold: 'plugin:dialog|save' },
      { press: 's', ctrl: true },
      { emit: 'annotate_source_changed', payload: { action: 'save', id: 'img2' } },
      { release: 'plugin:dialog|save', answer: '/tmp/first.png' },
      { release: 'plugin:dialog|save', answer: '/tmp/second.png' },
    ],
    reach: {
      pendingSave: false,
      busy: false,
      exported: [
        { cmd: 'save_annotated_png', size: [500, 300], path: '/tmp/first.png' },
        { cmd: 'save_annotated_png', size: [64, 48], path: '/tmp/second.png' },
      ],
    },
  },
  {
    name: 'the close button and toolbar surface ask the backend',
    steps: [{ type: 'hide' }, { type: 'moveWindow' }],
    reach: { sent: { hide_annotate_window: [{}], begin_annotate_window_drag: [{}] } },
  },
];

describe('annotate store', () => {
  it.each(cases)('$name', async (c) => {
    expect(await play(c)).toMatchObject(c.reach);
  });
});
