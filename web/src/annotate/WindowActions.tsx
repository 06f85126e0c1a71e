// The toolbar's window actions: undo and redo, the three exports and close.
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
  return (
    <div className="annotate-window-actions">
      <ActionButton label="Undo" icon={RotateCcw} disabled={!s.canUndo} onClick={() => dispatch({ type: 'undo' })} />
      <ActionButton label="Redo" icon={RotateCw} disabled={!s.canRedo} onClick={() => dispatch({ type: 'redo' })} />
      <ActionButton
        label="Copy annotated image"
        title="Copy"
        icon={s.exporting === 'copy' ? Check : Copy}
        disabled={!s.canExport}
        onClick={() => dispatch({ type: 'export', action: 'copy' })}
      />
      <ActionButton
        label="Copy and paste annotated image"
        title="Copy and paste"
        icon={Send}
        disabled={!s.canExport}
        onClick={() => dispatch({ type: 'export', action: 'copyPaste' })}
      />
      <ActionButton
        label="Save PNG"
        icon={Download}
        disabled={!s.canExport}
        onClick={() => dispatch({ type: 'export', action: 'save' })}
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
  onClick(): void;
}) {
  return (
    <button type="button" className="icon-button" aria-label={label} title={title ?? label} disabled={disabled} onClick={onClick}>
      <Icon {...ICON} />
    </button>
  );
}
