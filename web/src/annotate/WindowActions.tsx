// The toolbar's window actions: undo and redo, the three exports and close.
import { useEffect, useRef, type MouseEvent } from 'react';
import { Check, Copy, Download, RotateCcw, RotateCw, Send, X, type LucideIcon } from 'lucide-react';
import { useAnnotate, useDispatch } from './context';
import { canExport } from './store';

/** The toolbar's icons. */
export const ICON = { size: 15, strokeWidth: 1.9 } as const;

export function WindowActions() {
  const s = useAnnotate((state) => ({
    canUndo: state.history.past.length > 0,
    canRedo: state.history.future.length > 0,
    canExport: canExport(state),
    exporting: state.exportState.action,
  }));
  const dispatch = useDispatch();
  // An export button that had the keyboard loses it while the export runs
  // (it is disabled meanwhile, and the save dialog takes the keyboard): when
  // the export ends, in success or with its alert, the keyboard goes back to
  // it unless the user has put it somewhere else.
  const startedFrom = useRef<HTMLButtonElement | null>(null);
  useEffect(() => {
    const button = startedFrom.current;
    if (s.exporting !== null || !s.canExport || !button) return;
    startedFrom.current = null;
    const active = document.activeElement;
    if (!active || active === document.body) button.focus();
  }, [s.exporting, s.canExport]);
  const exportFrom = (action: 'copy' | 'copyPaste' | 'save') => (event: MouseEvent<HTMLButtonElement>) => {
    startedFrom.current = document.activeElement === event.currentTarget ? event.currentTarget : null;
    dispatch({ type: 'export', action });
  };
  return (
    <div className="annotate-window-actions">
      <ActionButton label="Undo" icon={RotateCcw} disabled={!s.canUndo} onClick={() => dispatch({ type: 'undo' })} />
      <ActionButton label="Redo" icon={RotateCw} disabled={!s.canRedo} onClick={() => dispatch({ type: 'redo' })} />
      <ActionButton
        label="Copy annotated image"
        title="Copy"
        icon={s.exporting === 'copy' ? Check : Copy}
        disabled={!s.canExport}
        onClick={exportFrom('copy')}
      />
      <ActionButton
        label="Copy and paste annotated image"
        title="Copy and paste"
        icon={Send}
        disabled={!s.canExport}
        onClick={exportFrom('copyPaste')}
      />
      <ActionButton
        label="Save PNG"
        icon={Download}
        disabled={!s.canExport}
        onClick={exportFrom('save')}
      />
      <ActionButton label="Close" icon={X} onClick={() => dispatch({ type: 'hide' })} />
    </div>
  );
}

function ActionButton({ label, title, icon: Icon, disabled, onClick }: {
  label: string;
  title?: string;
  icon: LucideIcon;
  disabled?: boolean;
  onClick(event: MouseEvent<HTMLButtonElement>): void;
}) {
  return (
    <button type="button" className="icon-button" aria-label={label} title={title ?? label} disabled={disabled} onClick={onClick}>
      <Icon {...ICON} />
    </button>
  );
}
