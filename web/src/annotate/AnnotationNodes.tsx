// The drawing of each annotation on the stage, with the selected one's
// handles. Geometry is in image pixels; the layer scales it to the screen.
import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import type Konva from 'konva';
import { Circle, Ellipse, Group, Line, Rect, Shape, Text, Transformer } from 'react-konva';
import { arrowGeometry, normalizeBox, toImageLength, type Box, type Size } from './geometry';
import { pixelateRegion } from './pixelate';
import {
  TEXT_FONT_WEIGHT,
  TEXT_LINE_HEIGHT,
  type Annotation,
  type ArrowAnnotation,
  type BoxAnnotation,
  type RedactionAnnotation,
} from './model';

/** Handles and frames: drawn for editing, left out of every export. */
export const EXPORT_EXCLUDED = 'annotate-export-excluded';
/** Outlines are hit this far across, in screen pixels. */
const OUTLINE_HIT = 20;
const ARROW_HANDLE_RADIUS = 6;
const ARROW_HANDLE_HIT = 14;
const ARROW_HANDLE_OUTLINE = 2;
const RESIZE_ANCHORS = [
  'top-left',
  'top-right',
  'bottom-left',
  'bottom-right',
  'middle-left',
  'middle-right',
  'top-center',
  'bottom-center',
];

type KonvaEvent = Konva.KonvaEventObject<Event>;

/** Puts the selection frame on its node before the frame is first drawn. */
function useAttachedFrame(
  editable: boolean,
  frameRef: React.RefObject<Konva.Transformer>,
  nodeRef: React.RefObject<Konva.Node>,
): void {
  useLayoutEffect(() => {
    if (!editable || !frameRef.current || !nodeRef.current) return;
    frameRef.current.nodes([nodeRef.current]);
    frameRef.current.getLayer()?.batchDraw();
  }, [editable, frameRef, nodeRef]);
}

export interface NodeProps {
  annotation: Annotation;
  scale: number;
  picture: HTMLImageElement;
  imageSize: Size;
  selected: boolean;
  /** Drawn while it is made: no pointer input. */
  preview?: boolean;
  onSelect(id: string): void;
  onChange(next: Annotation): void;
  onEditText(id: string): void;
}

const roundPoint = (v: number) => Math.round(v);

export function AnnotationNode(props: NodeProps) {
  const { annotation } = props;
  switch (annotation.kind) {
    case 'arrow':
      return <ArrowNode {...props} annotation={annotation} />;
    case 'text':
      return <TextNode {...props} />;
    default:
      return <BoxNode {...props} annotation={annotation} />;
  }
}

/** Pointer props shared by every annotation: a click or tap selects it. */
function pointerProps(props: NodeProps) {
  if (props.preview) return { listening: false };
  const select = (e: KonvaEvent) => {
    e.cancelBubble = true;
    props.onSelect(props.annotation.id);
  };
  return { onClick: select, onTap: select };
}

function ArrowNode(props: NodeProps & { annotation: ArrowAnnotation }) {
  const { annotation, scale, selected, onChange } = props;
  const [live, setLive] = useState<ArrowAnnotation['points'] | null>(null);
  useEffect(() => setLive(null), [annotation.points]);
  const points = live ?? annotation.points;
  const outline = arrowGeometry(points, annotation.strokeWidth, scale);
  const hitWidth = toImageLength(OUTLINE_HIT, scale);

  const moveEnd = (index: 0 | 1) => ({
    onDragMove: (e: KonvaEvent) => {
      e.cancelBubble = true;
      const next = [...points] as ArrowAnnotation['points'];
      next[index * 2] = e.target.x();
      next[index * 2 + 1] = e.target.y();
      setLive(next);
    },
    onDragEnd: (e: KonvaEvent) => {
      e.cancelBubble = true;
      const next = [...annotation.points] as ArrowAnnotation['points'];
      next[index * 2] = roundPoint(e.target.x());
      next[index * 2 + 1] = roundPoint(e.target.y());
      e.target.position({ x: next[index * 2], y: next[index * 2 + 1] });
      setLive(null);
      onChange({ ...annotation, points: next });
    },
    onDragStart: (e: KonvaEvent) => {
      e.cancelBubble = true;
    },
  });

  return (
    <Group
      id={annotation.id}
      draggable={selected && !props.preview}
      onDragEnd={(e) => {
        if (e.target !== e.currentTarget) return;
        const dx = e.target.x();
        const dy = e.target.y();
        e.target.position({ x: 0, y: 0 });
        const [x1, y1, x2, y2] = annotation.points;
        onChange({ ...annotation, points: [roundPoint(x1 + dx), roundPoint(y1 + dy), roundPoint(x2 + dx), roundPoint(y2 + dy)] });
      }}
      {...pointerProps(props)}
    >
      {outline && (
        <Line
          points={outline}
          closed
          fill={annotation.color}
          lineJoin="round"
          perfectDrawEnabled={false}
          // No stroke colour, so nothing is stroked on screen; the hit band is.
          hitStrokeWidth={hitWidth}
          hitFunc={(ctx, shape) => {
            ctx.beginPath();
            ctx.moveTo(outline[0], outline[1]);
            for (let i = 2; i < outline.length; i += 2) ctx.lineTo(outline[i], outline[i + 1]);
            ctx.closePath();
            ctx.fillShape(shape);
            ctx.beginPath();
            ctx.moveTo(points[0], points[1]);
            ctx.lineTo(points[2], points[3]);
            ctx.strokeShape(shape);
          }}
        />
      )}
      {selected &&
        !props.preview &&
        ([0, 1] as const).map((index) => (
          <Circle
            key={index}
            name={EXPORT_EXCLUDED}
            x={annotation.points[index * 2]}
            y={annotation.points[index * 2 + 1]}
            radius={toImageLength(ARROW_HANDLE_RADIUS, scale)}
            fill={annotation.color}
            stroke="#ffffff"
            strokeWidth={toImageLength(ARROW_HANDLE_OUTLINE, scale)}
            hitStrokeWidth={toImageLength(ARROW_HANDLE_HIT, scale)}
            draggable
            {...moveEnd(index)}
          />
        ))}
    </Group>
  );
}

function BoxNode(props: NodeProps & { annotation: BoxAnnotation }) {
  const { annotation, scale, selected, onChange } = props;
  const nodeRef = useRef<Konva.Shape>(null);
  const frameRef = useRef<Konva.Transformer>(null);
  const editable = selected && !props.preview;

  useAttachedFrame(editable, frameRef, nodeRef);

  const isEllipse = annotation.kind === 'ellipse';
  /** The node's box in image space, from its position, size and factors. */
  const boxOf = (node: Konva.Node): Box => {
    const w = annotation.width * node.scaleX();
    const h = annotation.height * node.scaleY();
    const left = isEllipse ? node.x() - w / 2 : node.x();
    const top = isEllipse ? node.y() - h / 2 : node.y();
    return normalizeBox({ x: left, y: top }, { x: left + w, y: top + h });
  };
  const commitBox = (node: Konva.Node) => {
    const moved = boxOf(node);
    // A box squeezed to nothing falls back to the one it had.
    const box = moved.width > 0 && moved.height > 0 ? moved : annotation;
    node.scale({ x: 1, y: 1 });
    node.position(isEllipse ? { x: box.x + box.width / 2, y: box.y + box.height / 2 } : { x: box.x, y: box.y });
    if (box !== annotation) onChange({ ...annotation, ...box });
  };

  const common = {
    ref: nodeRef as React.RefObject<never>,
    id: annotation.id,
    draggable: editable,
    perfectDrawEnabled: false,
    onDragEnd: (e: KonvaEvent) => {
      if (e.target === e.currentTarget) commitBox(e.target);
    },
    onTransformEnd: (e: KonvaEvent) => commitBox(e.target),
    ...pointerProps(props),
  };

  let shape;
  if (annotation.kind === 'redaction') {
    const { ref, ...rest } = common;
    shape = (
      <MosaicNode {...rest} nodeRef={ref} annotation={annotation} picture={props.picture} imageSize={props.imageSize} scale={scale} />
    );
  } else if (annotation.kind === 'ellipse') {
    shape = (
      <Ellipse
        {...common}
        x={annotation.x + annotation.width / 2}
        y={annotation.y + annotation.height / 2}
        radiusX={annotation.width / 2}
        radiusY={annotation.height / 2}
        stroke={annotation.color}
        strokeWidth={annotation.strokeWidth}
        strokeScaleEnabled={false}
        hitStrokeWidth={OUTLINE_HIT}
      />
    );
  } else {
    shape = (
      <Rect
        {...common}
        x={annotation.x}
        y={annotation.y}
        width={annotation.width}
        height={annotation.height}
        stroke={annotation.color}
        strokeWidth={annotation.strokeWidth}
        strokeScaleEnabled={false}
        hitStrokeWidth={OUTLINE_HIT}
      />
    );
  }
  return (
    <>
      {shape}
      {editable && (
        <Transformer
          ref={frameRef}
          name={EXPORT_EXCLUDED}
          rotateEnabled={false}
          flipEnabled={false}
          enabledAnchors={RESIZE_ANCHORS}
          anchorSize={14}
          anchorStrokeWidth={1}
          borderStrokeWidth={1}
          ignoreStroke
          keepRatio={false}
          boundBoxFunc={(before, after) => (Math.abs(after.width) < 1 || Math.abs(after.height) < 1 ? before : after)}
        />
      )}
    </>
  );
}

type MosaicProps = Record<string, unknown> & {
  nodeRef: React.Ref<Konva.Shape>;
  annotation: RedactionAnnotation;
  picture: HTMLImageElement;
  imageSize: Size;
  scale: number;
};

/** A mosaic: always sampled from the unannotated picture under its current box. */
function MosaicNode({ nodeRef, annotation, picture, imageSize, scale, ...rest }: MosaicProps) {
  return (
    <Shape
      {...rest}
      ref={nodeRef}
      x={annotation.x}
      y={annotation.y}
      width={annotation.width}
      height={annotation.height}
      hitStrokeWidth={toImageLength(OUTLINE_HIT, scale)}
      sceneFunc={(ctx, shape) => {
        const sx = shape.scaleX() || 1;
        const sy = shape.scaleY() || 1;
        const box = normalizeBox(
          { x: shape.x(), y: shape.y() },
          { x: shape.x() + annotation.width * sx, y: shape.y() + annotation.height * sy },
        );
        // Draw in image space: undo the node's own move and stretch.
        ctx.save();
        ctx.scale(1 / sx, 1 / sy);
        ctx.translate(-shape.x(), -shape.y());
        pixelateRegion(ctx._context, picture, imageSize, { mode: 'pixelate', intensity: annotation.intensity, ...box });
        ctx.restore();
      }}
      hitFunc={(ctx, shape) => {
        ctx.beginPath();
        ctx.rect(0, 0, annotation.width, annotation.height);
        ctx.closePath();
        ctx.fillShape(shape);
        ctx.strokeShape(shape);
      }}
    />
  );
}

function TextNode(props: NodeProps) {
  const annotation = props.annotation;
  const nodeRef = useRef<Konva.Text>(null);
  const frameRef = useRef<Konva.Transformer>(null);
  const editable = props.selected && !props.preview;
  useAttachedFrame(editable, frameRef, nodeRef);
  if (annotation.kind !== 'text') return null;
  const edit = (e: KonvaEvent) => {
    e.cancelBubble = true;
    props.onEditText(annotation.id);
  };
  return (
    <>
      <Text
        ref={nodeRef}
        id={annotation.id}
        x={annotation.x}
        y={annotation.y}
        text={annotation.text}
        fill={annotation.color}
        fontSize={annotation.fontSize}
        fontFamily={annotation.fontFamily}
        fontStyle={String(TEXT_FONT_WEIGHT)}
        lineHeight={TEXT_LINE_HEIGHT}
        wrap="none"
        draggable={editable}
        perfectDrawEnabled={false}
        onDragEnd={(e) => {
          const x = roundPoint(e.target.x());
          const y = roundPoint(e.target.y());
          e.target.position({ x, y });
          props.onChange({ ...annotation, x, y });
        }}
        onDblClick={edit}
        onDblTap={edit}
        {...pointerProps(props)}
      />
      {editable && (
        <Transformer
          ref={frameRef}
          name={EXPORT_EXCLUDED}
          rotateEnabled={false}
          resizeEnabled={false}
          enabledAnchors={[]}
          borderStrokeWidth={1}
        />
      )}
    </>
  );
}
