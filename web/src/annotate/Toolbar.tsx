// The editor's toolbar: tools, style controls and window actions.
import { ArrowUpRight, Circle, MousePointer2, ScanLine, Square, Type, type LucideIcon } from 'lucide-react';
import { useAnnotate, useDispatch } from './context';
import type { Tool } from './model';
import { StyleControls } from './StyleControls';
import { ICON, WindowActions } from './WindowActions';

const TOOLS: { id: Tool; label: string; icon: LucideIcon }[] = [
  { id: 'select', label: 'Select', icon: MousePointer2 },
  { id: 'arrow', label: 'Arrow', icon: ArrowUpRight },
  { id: 'rect', label: 'Rectangle', icon: Square },
  { id: 'ellipse', label: 'Circle', icon: Circle },
  { id: 'redaction', label: 'Mosaic', icon: ScanLine },
  { id: 'text', label: 'Text', icon: Type },
];

export function Toolbar() {
  const dispatch = useDispatch();
  // A press on the toolbar's own surface moves the window.
  const beginDrag = (e: React.MouseEvent) => {
    if (e.button !== 0) return;
    if ((e.target as Element).closest('button, a, input, select, textarea')) return;
    e.preventDefault();
    dispatch({ type: 'moveWindow' });
  };
  return (
    <div className="annotate-toolbar" onMouseDown={beginDrag}>
      <ToolButtons />
      <StyleControls />
      <WindowActions />
    </div>
  );
}

function ToolButtons() {
  const { tool, editing } = useAnnotate((s) => ({ tool: s.tool, editing: s.textEditor !== null }));
  const dispatch = useDispatch();
  return (
    <div className="annotate-tool-group" role="group" aria-label="Annotation tools">
      {TOOLS.map(({ id, label, icon: Icon }) => (
        <button
          key={id}
          type="button"
          className="icon-button annotate-tool"
          aria-label={label}
          title={label}
          aria-pressed={tool === id}
          disabled={editing}
          onClick={() => dispatch({ type: 'tool', tool: id })}
        >
          <Icon {...ICON} />
        </button>
      ))}
    </div>
  );
}
