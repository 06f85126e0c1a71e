// The text area over the stage in which a text annotation is typed.
import { useEffect, useLayoutEffect, useRef, type RefObject } from 'react';
import { isImeComposing } from '../shell/platform';
import { useAnnotate, useAnnotateRefs, useDispatch } from './context';
import { toScreenLength } from './geometry';
import { TEXT_FONT_FAMILY, TEXT_FONT_WEIGHT, TEXT_LINE_HEIGHT } from './model';
import type { TextEditorState } from './store';

/** The text area while a text is typed, with the press outside it that ends the typing. */
export function TextEditorOverlay() {
  const { editor, scale } = useAnnotate((s) => ({ editor: s.textEditor, scale: s.scale }));
  const dispatch = useDispatch();
  const { textarea } = useAnnotateRefs();
  const open = editor !== null;

  // A press anywhere outside the text area and the style controls ends the typing.
  useEffect(() => {
    if (!open) return;
    const outside = (e: Event) => {
      const target = e.target as Element | null;
      if (target?.closest?.('.annotate-inline-textarea, .annotate-style-controls')) return;
      e.preventDefault();
      e.stopPropagation();
      if (e.type === 'pointerdown') dispatch({ type: 'textCommit' });
    };
    const types = ['pointerdown', 'mousedown', 'touchstart'];
    for (const t of types) document.addEventListener(t, outside, { capture: true, passive: false });
    return () => {
      for (const t of types) document.removeEventListener(t, outside, { capture: true });
    };
  }, [open, dispatch]);

  if (!editor) return null;
  return (
    <TextEditor
      editor={editor}
      scale={scale}
      textareaRef={textarea}
      onChange={(patch) => dispatch({ type: 'textChange', patch })}
      onCommit={() => dispatch({ type: 'textCommit' })}
      onCancel={() => dispatch({ type: 'textCancel' })}
    />
  );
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
