// The annotate window's view: one history image on a drawing stage, with
// arrows, rectangles, ellipses, mosaics and texts drawn over it, and the
// result exported as PNG (copied, copied and pasted, or saved to a file).
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import type Konva from 'konva';
import { Image as KonvaImage, Layer, Stage } from 'react-konva';
import { invoke } from '../shell/bridge';
import { useI18n, WithPlatform } from '../shell/i18n';
import type { Platform } from '../shell/platform';
import { useEvent } from '../shell/useEvent';
import { AnnotationNode } from './AnnotationNodes';
import { annotateErrorMessage, dataUrlToBytes, defaultSaveName } from './exportFormat';
import { fitScale, FIT_BOX, stageSize, toImageLength, type Point, type Size } from './geometry';
import { annotateKeyAction } from './keys';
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
import { renderExportPng } from './renderExport';
import { TextEditor, type TextEditorState } from './TextEditor';
import { Toolbar, type ExportAction } from './Toolbar';
import './annotate.css';

export interface AnnotateSourceDto {
  id: string;
  imageUrl: string;
  width: number;
  height: number;
  byteSize: number;
}

type Drag = { start: Point; end: Point };

interface SourceChangedPayload {
  action?: string | null;
  id?: string | null;
}

const LOAD_FAILED = 'Could not load the image.';
const EXPORT_FAILED = 'Could not export the annotated image.';
const SAVE_FILTERS = [{ name: 'PNG image', extensions: ['png'] }];

function defaultStyle(scale: number): Style {
  return { color: DEFAULT_COLOR, strokeWidth: DEFAULT_STROKE_WIDTH, fontSize: toImageLength(DEFAULT_TEXT_SIZE, scale) };
}

/** Resolves once the page has drawn what was changed before the call. */
function nextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

function isField(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement;
}

/** The source's size in image pixels; its picture's own size when the record has none. */
function sourceSize(source: AnnotateSourceDto | null, image: HTMLImageElement | null): Size {
  if (source && source.width > 0 && source.height > 0) return { width: source.width, height: source.height };
  if (image && image.naturalWidth > 0 && image.naturalHeight > 0) return { width: image.naturalWidth, height: image.naturalHeight };
  return { width: source?.width ?? 0, height: source?.height ?? 0 };
}

export interface AnnotateViewProps {
  search?: string;
  platform?: Platform;
}

export function AnnotateView({ platform, ...props }: AnnotateViewProps) {
  return (
    <WithPlatform platform={platform}>
      <Annotate {...props} />
    </WithPlatform>
  );
}

function Annotate({ search = window.location.search }: Omit<AnnotateViewProps, 'platform'>) {
  const { platform } = useI18n();
  const initial = useMemo(() => new URLSearchParams(search), [search]);
  const [request, setRequest] = useState({ id: initial.get('item') ?? '', serial: 0 });
  const [pendingAction, setPendingAction] = useState<'save' | null>(initial.get('action') === 'save' ? 'save' : null);
  const [source, setSource] = useState<AnnotateSourceDto | null>(null);
  const [image, setImage] = useState<HTMLImageElement | null>(null);
  const [tool, setTool] = useState<Tool>('arrow');
  const [history, setHistory] = useState<History>(emptyHistory);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [style, setStyle] = useState<Style>(() => defaultStyle(1));
  const [outputScale, setOutputScale] = useState<OutputScale>(1);
  const [drag, setDrag] = useState<Drag | null>(null);
  const dragRef = useRef<Drag | null>(null);
  const updateDrag = (next: Drag | null) => {
    dragRef.current = next;
    setDrag(next);
  };
  const [textEditor, setTextEditor] = useState<TextEditorState | null>(null);
  const [colorMenuOpen, setColorMenuOpen] = useState(false);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [exportState, setExportState] = useState<{ action: ExportAction | null; error: string | null }>({
    action: null,
    error: null,
  });

  const stageRef = useRef<Konva.Stage>(null);
  const textareaRef = useRef<HTMLTextAreaElement>(null);
  // Set at once, so that a second request in the same moment is ignored; the
  // state beside it lets a waiting save run when the export ends.
  const exporting = useRef(false);
  const [exportBusy, setExportBusy] = useState(false);

  const size = sourceSize(source, image);
  const scale = source ? fitScale(size, FIT_BOX) : 1;
  const stage = stageSize(size, scale);
  const annotations = history.present;
  const selected = annotations.find((a) => a.id === selectedId) ?? null;

  // Handlers registered once read the latest state through this.
  const live = useRef({ source, image, size, scale, tool, history, selected, style, outputScale, textEditor, colorMenuOpen });
  live.current = { source, image, size, scale, tool, history, selected, style, outputScale, textEditor, colorMenuOpen };

  useEvent<SourceChangedPayload>('annotate_source_changed', (payload) => {
    const id = payload?.id;
    if (typeof id !== 'string' || id === '') return;
    setRequest((r) => ({ id, serial: r.serial + 1 }));
    setPendingAction(payload?.action === 'save' ? 'save' : null);
  });

  // Loading a source resets the editor; only the output size survives.
  useEffect(() => {
    setSource(null);
    setImage(null);
    setTool('arrow');
    setHistory(emptyHistory());
    setSelectedId(null);
    updateDrag(null);
    setTextEditor(null);
    setLoadError(null);
    setColorMenuOpen(false);
    setExportState({ action: null, error: null });
    setStyle(defaultStyle(1));
    if (!request.id) return;
    let current = true;
    invoke<AnnotateSourceDto>('get_annotate_source', { id: request.id }).then(
      (dto) => {
        if (!current) return;
        setSource(dto);
        setStyle(defaultStyle(fitScale(dto, FIT_BOX)));
      },
      (error) => {
        if (current) setLoadError(annotateErrorMessage(error, LOAD_FAILED));
      },
    );
    return () => {
      current = false;
    };
  }, [request]);

  useEffect(() => {
    if (!source) return;
    let current = true;
    const picture = new window.Image();
    picture.crossOrigin = 'anonymous';
    picture.onload = () => {
      if (current) setImage(picture);
    };
    picture.onerror = () => {
      if (current) setLoadError(LOAD_FAILED);
    };
    picture.src = source.imageUrl;
    return () => {
      current = false;
      picture.onload = null;
      picture.onerror = null;
    };
  }, [source]);

  const commit = useCallback((next: Annotation[], select: string | null) => {
    setHistory((h) => commitHistory(h, next));
    setSelectedId(keepSelection(next, select));
  }, []);

  const undo = useCallback(() => {
    const next = undoHistory(live.current.history);
    setHistory(next);
    setSelectedId((id) => keepSelection(next.present, id));
  }, []);

  const redo = useCallback(() => {
    const next = redoHistory(live.current.history);
    setHistory(next);
    setSelectedId((id) => keepSelection(next.present, id));
  }, []);

  const deleteSelected = useCallback(() => {
    const { history: h, selected: sel } = live.current;
    if (!sel) return;
    commit(
      h.present.filter((a) => a.id !== sel.id),
      null,
    );
  }, [commit]);

  const replace = useCallback(
    (next: Annotation) => {
      const list = live.current.history.present.map((a) => (a.id === next.id ? next : a));
      commit(list, next.id);
    },
    [commit],
  );

  const select = useCallback((id: string) => {
    setSelectedId(id);
    setTool('select');
  }, []);

  // --- text editor ---------------------------------------------------------

  const openTextEditor = useCallback((state: TextEditorState) => setTextEditor(state), []);

  const editText = useCallback(
    (id: string) => {
      const target = live.current.history.present.find((a) => a.id === id);
      if (!target || target.kind !== 'text') return;
      setSelectedId(id);
      setTool('select');
      openTextEditor({
        mode: { kind: 'edit', objectId: id, original: { x: target.x, y: target.y } },
        value: target.text,
        color: target.color,
        fontSize: target.fontSize,
        isComposing: false,
      });
    },
    [openTextEditor],
  );

  const commitText = useCallback(() => {
    const editor = live.current.textEditor;
    if (!editor) return;
    setTextEditor(null);
    const text = editor.value.trim();
    if (text === '') return;
    const list = live.current.history.present;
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
      setTool('select');
      return;
    }
    const id = editor.mode.objectId;
    commit(
      list.map((a) => (a.id === id && a.kind === 'text' ? { ...a, text, color: editor.color, fontSize: editor.fontSize } : a)),
      id,
    );
  }, [commit]);

  // A press anywhere outside the text area and the style controls ends the typing.
  useEffect(() => {
    if (!textEditor) return;
    const outside = (e: Event) => {
      const target = e.target as Element | null;
      if (target?.closest?.('.annotate-inline-textarea, .annotate-style-controls')) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.type === 'pointerdown') commitText();
    };
    const types = ['pointerdown', 'mousedown', 'touchstart'];
    for (const t of types) document.addEventListener(t, outside, { capture: true, passive: false });
    return () => {
      for (const t of types) document.removeEventListener(t, outside, { capture: true });
    };
  }, [textEditor !== null, commitText]);

  // --- styles ----------------------------------------------------------------

  const applyStyle = useCallback(
    (patch: Partial<Style>) => {
      setStyle((s) => ({ ...s, ...patch }));
      const { textEditor: editor, selected: sel, history: h } = live.current;
      if (editor) {
        setTextEditor({ ...editor, ...(patch.color ? { color: patch.color } : {}), ...(patch.fontSize ? { fontSize: patch.fontSize } : {}) });
        requestAnimationFrame(() => textareaRef.current?.focus());
        return;
      }
      if (!sel) return;
      const next = restyle(sel, patch);
      if (next !== sel) commit(h.present.map((a) => (a.id === sel.id ? next : a)), sel.id);
    },
    [commit],
  );

  // --- drawing -----------------------------------------------------------------

  const pointerImagePoint = (): Point | null => {
    const st = stageRef.current;
    const pos = st?.getPointerPosition();
    if (!pos) return null;
    const { size: s, scale: k } = live.current;
    return {
      x: Math.min(Math.max(pos.x / k, 0), s.width),
      y: Math.min(Math.max(pos.y / k, 0), s.height),
    };
  };

  const onStagePointerDown = (e: Konva.KonvaEventObject<PointerEvent>) => {
    setLoadError(null);
    setExportState((s) => (s.error ? { ...s, error: null } : s));
    if (live.current.textEditor) return;
    // Only the main button (or a touch) draws.
    if (e.evt.button !== undefined && e.evt.button !== 0) return;
    const target = e.target;
    const bare = target === target.getStage() || target.name() === 'background-image';
    if (!bare) return;
    const point = pointerImagePoint();
    if (!point) return;
    const current = live.current.tool;
    setSelectedId(null);
    if (current === 'select') return;
    if (current === 'text') {
      e.evt.preventDefault();
      updateDrag(null);
      openTextEditor({
        mode: { kind: 'create', point: { x: Math.round(point.x), y: Math.round(point.y) } },
        value: '',
        color: live.current.style.color,
        fontSize: live.current.style.fontSize,
        isComposing: false,
      });
      return;
    }
    updateDrag({ start: point, end: point });
  };

  const drawing = drag !== null;
  useEffect(() => {
    if (!drawing) return;
    const move = (evt: PointerEvent) => {
      stageRef.current?.setPointersPositions(evt);
      const point = pointerImagePoint();
      const d = dragRef.current;
      if (point && d) updateDrag({ ...d, end: point });
    };
    const up = (evt: PointerEvent) => {
      stageRef.current?.setPointersPositions(evt);
      const point = pointerImagePoint();
      const d = dragRef.current;
      updateDrag(null);
      if (d) finishShape(d.start, point ?? d.end);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    return () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
    };
  }, [drawing]);

  const finishShape = (start: Point, end: Point) => {
    const { tool: current, style: s, history: h } = live.current;
    const made = buildShape(current, start, end, s, newAnnotationId());
    if (!made) return;
    commit([...h.present, made], made.id);
    setTool('select');
  };

  // --- export --------------------------------------------------------------------

  const exportAnnotated = useCallback(async (action: ExportAction) => {
    const { source: src, image: picture, size: s, scale: k, outputScale: out, textEditor: editor } = live.current;
    if (!src || !picture || editor || exporting.current || !stageRef.current) return;
    exporting.current = true;
    setExportBusy(true);
    setExportState({ action, error: null });
    try {
      // Rendering a large picture holds the page for a while: the buttons show
      // that an export is under way before it starts.
      await nextPaint();
      if (live.current.source !== src || !stageRef.current) {
        setExportState({ action: null, error: null });
        return;
      }
      const pngBytes = dataUrlToBytes(renderExportPng(stageRef.current, s, k, out));
      if (action === 'save') {
        const path = await invoke<string | null>('plugin:dialog|save', {
          options: { defaultPath: defaultSaveName(), filters: SAVE_FILTERS },
        });
        if (typeof path === 'string' && path !== '') await invoke('save_annotated_png', { path, pngBytes });
      } else {
        await invoke(action === 'copy' ? 'commit_annotated_image' : 'copy_paste_annotated_image', {
          sourceId: src.id,
          pngBytes,
        });
        await invoke('hide_annotate_window');
      }
      setExportState({ action: null, error: null });
    } catch (error) {
      setExportState({ action: null, error: annotateErrorMessage(error, EXPORT_FAILED) });
    } finally {
      exporting.current = false;
      setExportBusy(false);
    }
  }, []);

  // A save asked for with the source runs once its picture is there.
  useEffect(() => {
    if (pendingAction !== 'save' || !source || !image || exportBusy || exporting.current) return;
    setPendingAction(null);
    exportAnnotated('save');
  }, [pendingAction, source, image, exportBusy, exportAnnotated]);

  const hide = useCallback(() => {
    invoke('hide_annotate_window').catch(() => undefined);
  }, []);

  // --- keys ------------------------------------------------------------------------

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      if (e.key === 'Escape' && live.current.colorMenuOpen) {
        e.preventDefault();
        setColorMenuOpen(false);
        return;
      }
      const action = annotateKeyAction(
        { key: e.key, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, inField: isField(e.target) },
        live.current.selected !== null,
        platform,
      );
      if (action === null) return;
      e.preventDefault();
      if (action === 'none') return;
      switch (action.type) {
        case 'deselect':
          setSelectedId(null);
          break;
        case 'hide':
          hide();
          break;
        case 'export':
          exportAnnotated(action.action);
          break;
        case 'delete':
          deleteSelected();
          break;
        case 'tool':
          if (!live.current.textEditor) setTool(action.tool);
          break;
        case 'undo':
          undo();
          break;
        case 'redo':
          redo();
          break;
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [platform, hide, exportAnnotated, deleteSelected, undo, redo]);

  // --- view ----------------------------------------------------------------------------

  const editingId = textEditor?.mode.kind === 'edit' ? textEditor.mode.objectId : null;
  const shownColor = textEditor?.color ?? (selected && selected.kind !== 'redaction' ? selected.color : style.color);
  const shownStroke = selected && (selected.kind === 'arrow' || selected.kind === 'rect' || selected.kind === 'ellipse') ? selected.strokeWidth : style.strokeWidth;
  const shownFontSize = textEditor?.fontSize ?? (selected?.kind === 'text' ? selected.fontSize : style.fontSize);
  const ready = source !== null && image !== null;
  const alert = loadError ?? exportState.error;
  const drawn = drag ? buildShape(tool, drag.start, drag.end, style, 'drawing') : null;

  const nodeProps = (a: Annotation, isSelected: boolean) => ({
    annotation: a,
    scale,
    picture: image!,
    imageSize: size,
    selected: isSelected,
    onSelect: select,
    onChange: replace,
    onEditText: editText,
  });

  return (
    <main className="annotate-window" aria-label="Annotate image">
      <Toolbar
        tool={tool}
        editing={textEditor !== null}
        color={shownColor}
        colorDisabled={selected?.kind === 'redaction'}
        strokeWidth={shownStroke}
        strokeDisabled={selected?.kind === 'text' || selected?.kind === 'redaction'}
        fontSize={shownFontSize}
        fontSizeDisabled={selected !== null && selected.kind !== 'text'}
        scale={scale}
        outputScale={outputScale}
        colorMenuOpen={colorMenuOpen}
        canUndo={history.past.length > 0}
        canRedo={history.future.length > 0}
        canExport={ready && !exportBusy && exportState.action === null && textEditor === null}
        exporting={exportState.action}
        onTool={setTool}
        onStyle={applyStyle}
        onColorMenu={setColorMenuOpen}
        onOutputScale={setOutputScale}
        onUndo={undo}
        onRedo={redo}
        onExport={exportAnnotated}
        onClose={hide}
      />
      {alert && (
        <div className="annotate-alert" role="alert">
          {alert}
        </div>
      )}
      <section className="annotate-canvas-shell" aria-label="Image canvas">
        {ready ? (
          <div className="annotate-stage-frame" style={{ width: `${stage.width}px`, height: `${stage.height}px` }}>
            <Stage
              ref={stageRef}
              className="annotate-stage"
              width={stage.width}
              height={stage.height}
              onPointerDown={onStagePointerDown}
            >
              <Layer scaleX={scale} scaleY={scale}>
                <KonvaImage name="background-image" image={image} x={0} y={0} width={size.width} height={size.height} />
                {annotations
                  .filter((a) => a.id !== selectedId && a.id !== editingId)
                  .map((a) => (
                    <AnnotationNode key={a.id} {...nodeProps(a, false)} />
                  ))}
                {selected && selected.id !== editingId && <AnnotationNode key={selected.id} {...nodeProps(selected, true)} />}
                {drawn && <AnnotationNode key="drawing" {...nodeProps(drawn, false)} preview />}
              </Layer>
            </Stage>
            {textEditor && (
              <TextEditor
                editor={textEditor}
                scale={scale}
                textareaRef={textareaRef}
                onChange={(patch) => setTextEditor((t) => (t ? { ...t, ...patch } : t))}
                onCommit={commitText}
                onCancel={() => setTextEditor(null)}
              />
            )}
          </div>
        ) : (
          <div className="annotate-loading">Loading...</div>
        )}
      </section>
    </main>
  );
}

export default function AnnotateWindow() {
  return <AnnotateView />;
}
