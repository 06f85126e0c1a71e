// The text area over the stage in which a text annotation is typed.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { isImeComposing } from '../shell/platform';
import { toScreenLength, type Point } from './geometry';
import { TEXT_FONT_FAMILY, TEXT_FONT_WEIGHT, TEXT_LINE_HEIGHT } from './model';

export interface TextEditorState {
  mode: { kind: 'create'; point: Point } | { kind: 'edit'; objectId: string; original: Point };
  value: string;
  color: string;
  /** Image pixels. */
  fontSize: number;
  isComposing: boolean;
}

interface Props {
  editor: TextEditorState;
  scale: number;
  textareaRef: RefObject<HTMLTextAreaElement>;
  onChange(patch: Partial<TextEditorState>): void;
  onCommit(): void;
  onCancel(): void;
}

export function TextEditor({ editor, scale, textareaRef, onChange, onCommit, onCancel }: Props) {
  const point = editor.mode.kind === 'create' ? editor.mode.point : editor.mode.original;
  const fontSize = toScreenLength(editor.fontSize, scale);
  const composing = useRef(false);

  useEffect(() => {
    const area = textareaRef.current;
    if (!area) return;
    area.focus();
    area.select();
  }, [textareaRef]);

  // The area follows its content: width and height set to what the text needs.
  useLayoutEffect(() => {
    const area = textareaRef.current;
    if (!area) return;
    area.style.width = '0px';
    area.style.height = '0px';
    area.style.width = `${area.scrollWidth}px`;
    area.style.height = `${area.scrollHeight}px`;
  }, [textareaRef, editor.value, fontSize, scale]);

  return (
    <textarea
      ref={textareaRef}
      className="annotate-inline-textarea"
      aria-label="Text annotation"
      wrap="off"
      spellCheck={false}
      value={editor.value}
      style={{
        left: `${point.x * scale}px`,
        top: `${point.y * scale}px`,
        color: editor.color,
        fontSize: `${fontSize}px`,
        fontFamily: TEXT_FONT_FAMILY,
        fontWeight: TEXT_FONT_WEIGHT,
        lineHeight: TEXT_LINE_HEIGHT,
      }}
      onChange={(e) => onChange({ value: e.target.value })}
      onCompositionStart={() => {
        composing.current = true;
        onChange({ isComposing: true });
      }}
      onCompositionEnd={() => {
        composing.current = false;
        onChange({ isComposing: false });
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          onCancel();
          return;
        }
        if (e.key !== 'Enter') return;
        if (e.shiftKey || e.ctrlKey || e.metaKey || e.altKey) return;
        if (isImeComposing(e) || composing.current || editor.isComposing) return;
        e.preventDefault();
        onCommit();
      }}
    />
  );
}
