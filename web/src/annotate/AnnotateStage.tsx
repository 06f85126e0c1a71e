// The drawing surface: the picture on a Konva stage with the annotations over
// it, the selected one on top, the shape being drawn, and the text area
// while a text is typed. The stage turns presses into image points.
import { useEffect, useMemo } from 'react';
import type Konva from 'konva';
import { Image as KonvaImage, Layer, Stage } from 'react-konva';
import { AnnotationNode } from './AnnotationNodes';
import { useAnnotate, useAnnotateRefs, useAnnotateStore, useDispatch } from './context';
import { stageSize, type Point } from './geometry';
import { buildShape, type Annotation } from './model';
import { isReady } from './store';
import { TextEditorOverlay } from './TextEditor';

/** The canvas area: the stage once the picture is there, else a loading note. */
export function Canvas() {
  const { ready, width, height } = useAnnotate((s) => ({ ready: isReady(s), ...stageSize(s.size, s.scale) }));
  return (
    <section className="annotate-canvas-shell" aria-label="Image canvas">
      {ready ? (
        <div className="annotate-stage-frame" style={{ width: `${width}px`, height: `${height}px` }}>
          <AnnotateStage width={width} height={height} />
          <TextEditorOverlay />
        </div>
      ) : (
        <div className="annotate-loading">Loading...</div>
      )}
    </section>
  );
}

function AnnotateStage({ width, height }: { width: number; height: number }) {
  const store = useAnnotateStore();
  const dispatch = useDispatch();
  const { stage: stageRef } = useAnnotateRefs();
  const s = useAnnotate((state) => ({
    image: state.image!,
    size: state.size,
    scale: state.scale,
    annotations: state.history.present,
    selected: state.selected,
    selectedId: state.selectedId,
    editor: state.textEditor,
    tool: state.tool,
    style: state.style,
    drag: state.drag,
  }));

  /** The pointer's place on the stage, in image pixels within the picture. */
  const pointerImagePoint = (): Point | null => {
    const pos = stageRef.current?.getPointerPosition();
    if (!pos) return null;
    const { size, scale } = store.getState();
    return {
      x: Math.min(Math.max(pos.x / scale, 0), size.width),
      y: Math.min(Math.max(pos.y / scale, 0), size.height),
    };
  };

  const onPointerDown = (e: Konva.KonvaEventObject<PointerEvent>) => {
    dispatch({ type: 'pressStage' });
    // Only the main button (or a touch) draws.
    if (e.evt.button !== undefined && e.evt.button !== 0) return;
    const target = e.target;
    const bare = target === target.getStage() || target.name() === 'background-image';
    if (!bare) return;
    const point = pointerImagePoint();
    if (!point) return;
    const typing = store.getState().textEditor !== null;
    dispatch({ type: 'pressImage', point });
    // A press that opens the text area leaves it the keyboard.
    if (!typing && store.getState().textEditor) e.evt.preventDefault();
  };

  // While a shape is drawn, the whole window follows the pointer.
  const drawing = s.drag !== null;
  useEffect(() => {
    if (!drawing) return;
    const move = (evt: PointerEvent) => {
      stageRef.current?.setPointersPositions(evt);
      const point = pointerImagePoint();
      if (point) dispatch({ type: 'dragMove', point });
    };
    const up = (evt: PointerEvent) => {
      stageRef.current?.setPointersPositions(evt);
      dispatch({ type: 'dragEnd', point: pointerImagePoint() });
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

  const handlers = useMemo(
    () => ({
      onSelect: (id: string) => dispatch({ type: 'select', id }),
      onChange: (annotation: Annotation) => dispatch({ type: 'replace', annotation }),
      onEditText: (id: string) => dispatch({ type: 'editText', id }),
    }),
    [dispatch],
  );
  const nodeProps = (a: Annotation, isSelected: boolean) => ({
    annotation: a,
    scale: s.scale,
    picture: s.image,
    imageSize: s.size,
    selected: isSelected,
    ...handlers,
  });

  const editingId = s.editor?.mode.kind === 'edit' ? s.editor.mode.objectId : null;
  const drawn = s.drag ? buildShape(s.tool, s.drag.start, s.drag.end, s.style, s.scale, 'drawing') : null;
  return (
    <Stage ref={stageRef} className="annotate-stage" width={width} height={height} onPointerDown={onPointerDown}>
      <Layer scaleX={s.scale} scaleY={s.scale}>
        <KonvaImage name="background-image" image={s.image} x={0} y={0} width={s.size.width} height={s.size.height} />
        {s.annotations
          .filter((a) => a.id !== s.selectedId && a.id !== editingId)
          .map((a) => (
            <AnnotationNode key={a.id} {...nodeProps(a, false)} />
          ))}
        {s.selected && s.selected.id !== editingId && (
          <AnnotationNode key={s.selected.id} {...nodeProps(s.selected, true)} />
        )}
        {drawn && <AnnotationNode key="drawing" {...nodeProps(drawn, false)} preview />}
      </Layer>
    </Stage>
  );
}
