// The editor's toolbar: tools, style controls and window actions.
import { useEffect, useRef } from 'react';
import {
  ArrowUpRight,
  Check,
  Circle,
  Copy,
  Download,
  MousePointer2,
  RotateCcw,
  RotateCw,
  ScanLine,
  Send,
  Square,
  Type,
  X,
  type LucideIcon,
} from 'lucide-react';
import { invoke } from '../shell/bridge';
import { toImageLength, toScreenLength } from './geometry';
import { colorLabel, OUTPUT_SCALES, PALETTE, STROKE_WIDTHS, TEXT_SIZES, type OutputScale, type Style, type Tool } from './model';

export type ExportAction = 'copy' | 'copyPaste' | 'save';

const TOOLS: { id: Tool; label: string; icon: LucideIcon }[] = [
  { id: 'select', label: 'Select', icon: MousePointer2 },
  { id: 'arrow', label: 'Arrow', icon: ArrowUpRight },
  { id: 'rect', label: 'Rectangle', icon: Square },
  { id: 'ellipse', label: 'Circle', icon: Circle },
  { id: 'redaction', label: 'Mosaic', icon: ScanLine },
  { id: 'text', label: 'Text', icon: Type },
];

const ICON = { size: 15, strokeWidth: 1.9 } as const;

export interface ToolbarProps {
  tool: Tool;
  editing: boolean;
  /** The shown colour and which controls apply, from the editor, the selection or the style. */
  color: string;
  colorDisabled: boolean;
  strokeWidth: number;
  strokeDisabled: boolean;
  /** Image pixels. */
  fontSize: number;
  fontSizeDisabled: boolean;
  scale: number;
  outputScale: OutputScale;
  colorMenuOpen: boolean;
  canUndo: boolean;
  canRedo: boolean;
  canExport: boolean;
  exporting: ExportAction | null;
  onTool(tool: Tool): void;
  onStyle(patch: Partial<Style>): void;
  onColorMenu(open: boolean): void;
  onOutputScale(value: OutputScale): void;
  onUndo(): void;
  onRedo(): void;
  onExport(action: ExportAction): void;
  onClose(): void;
}

/** A press on the toolbar's own surface moves the window. */
function beginDrag(e: React.MouseEvent) {
  if (e.button !== 0) return;
  if ((e.target as Element).closest('button, a, input, select, textarea')) return;
  e.preventDefault();
  invoke('begin_annotate_window_drag').catch(() => undefined);
}

export function Toolbar(p: ToolbarProps) {
  const label = colorLabel(p.color);
  const screenSize = toScreenLength(p.fontSize, p.scale);
  const customSize = !(TEXT_SIZES as readonly number[]).includes(screenSize);
  const pickerRef = useRef<HTMLDivElement>(null);
  const { colorMenuOpen, onColorMenu } = p;

  useEffect(() => {
    if (!colorMenuOpen) return;
    const close = (e: PointerEvent) => {
      if (!pickerRef.current?.contains(e.target as Node)) onColorMenu(false);
    };
    document.addEventListener('pointerdown', close, true);
    return () => document.removeEventListener('pointerdown', close, true);
  }, [colorMenuOpen, onColorMenu]);

  // While text is typed, the style buttons leave the keyboard in the text area.
  const keepFocus = (e: React.MouseEvent) => {
    if (p.editing) e.preventDefault();
  };
  // Once a choice is made, the keyboard goes back to the editor (the text
  // being written, else the window's own keys), which a focused select
  // would keep from it.
  const chosen = (e: React.ChangeEvent<HTMLSelectElement>) => {
    const area = e.currentTarget.ownerDocument.querySelector<HTMLTextAreaElement>('.annotate-inline-textarea');
    if (area) area.focus();
    else e.currentTarget.blur();
  };

  return (
    <div className="annotate-toolbar" onMouseDown={beginDrag}>
      <div className="annotate-tool-group" role="group" aria-label="Annotation tools">
        {TOOLS.map(({ id, label: toolLabel, icon: Icon }) => (
          <button
            key={id}
            type="button"
            className="icon-button annotate-tool"
            aria-label={toolLabel}
            title={toolLabel}
            aria-pressed={p.tool === id}
            disabled={p.editing}
            onClick={() => p.onTool(id)}
          >
            <Icon {...ICON} />
          </button>
        ))}
      </div>

      <div className="annotate-style-controls" aria-label="Annotation style">
        <div className="annotate-color-picker" ref={pickerRef}>
          <button
            type="button"
            className="annotate-swatch annotate-color-trigger"
            aria-label={`Annotation color: ${label}`}
            // The page's own tooltip, which a press ends: the web view's
            // would stay up over the swatches that the press opens below.
            data-tooltip={label}
            aria-expanded={p.colorMenuOpen}
            disabled={p.colorDisabled}
            style={{ '--swatch-color': p.color } as React.CSSProperties}
            onMouseDown={keepFocus}
            onClick={() => p.onColorMenu(!p.colorMenuOpen)}
          >
            <span className="annotate-swatch-dot" />
          </button>
          {p.colorMenuOpen && (
            <div className="annotate-color-dropdown" role="group" aria-label="Annotation color">
              {PALETTE.map((swatch) => (
                <button
                  key={swatch.value}
                  type="button"
                  className="annotate-swatch"
                  aria-label={`Color: ${swatch.label}`}
                  data-tooltip={swatch.label}
                  aria-pressed={swatch.value.toLowerCase() === p.color.toLowerCase()}
                  style={{ '--swatch-color': swatch.value } as React.CSSProperties}
                  onMouseDown={keepFocus}
                  onClick={() => {
                    p.onStyle({ color: swatch.value });
                    p.onColorMenu(false);
                  }}
                >
                  <span className="annotate-swatch-dot" />
                </button>
              ))}
            </div>
          )}
        </div>

        <select
          className="annotate-select"
          aria-label="Line width"
          title="Line width"
          value={p.strokeWidth}
          disabled={p.editing || p.strokeDisabled}
          onChange={(e) => {
            p.onStyle({ strokeWidth: Number(e.target.value) });
            chosen(e);
          }}
        >
          {STROKE_WIDTHS.map((w) => (
            <option key={w} value={w}>{`${w}px`}</option>
          ))}
        </select>

        <select
          className="annotate-select"
          aria-label="Text size"
          title="Text size"
          value={customSize ? 'custom' : screenSize}
          disabled={p.fontSizeDisabled}
          onChange={(e) => {
            const size = Number(e.target.value);
            if (Number.isFinite(size) && size > 0) p.onStyle({ fontSize: toImageLength(size, p.scale) });
            chosen(e);
          }}
        >
          {customSize && <option value="custom">{`Custom (${screenSize}px)`}</option>}
          {TEXT_SIZES.map((s) => (
            <option key={s} value={s}>{`${s}px`}</option>
          ))}
        </select>

        <select
          className="annotate-select"
          aria-label="Output size"
          title="Output size"
          value={p.outputScale}
          disabled={p.editing}
          onChange={(e) => {
            p.onOutputScale(Number(e.target.value) as OutputScale);
            chosen(e);
          }}
        >
          {OUTPUT_SCALES.map((s) => (
            <option key={s} value={s}>{`${s * 100}%`}</option>
          ))}
        </select>
      </div>

      <div className="annotate-window-actions">
        <ActionButton label="Undo" icon={RotateCcw} disabled={!p.canUndo} onClick={p.onUndo} />
        <ActionButton label="Redo" icon={RotateCw} disabled={!p.canRedo} onClick={p.onRedo} />
        <ActionButton
          label="Copy annotated image"
          title="Copy"
          icon={p.exporting === 'copy' ? Check : Copy}
          disabled={!p.canExport}
          onClick={() => p.onExport('copy')}
        />
        <ActionButton
          label="Copy and paste annotated image"
          title="Copy and paste"
          icon={Send}
          disabled={!p.canExport}
          onClick={() => p.onExport('copyPaste')}
        />
        <ActionButton label="Save PNG" icon={Download} disabled={!p.canExport} onClick={() => p.onExport('save')} />
        <ActionButton label="Close" icon={X} onClick={p.onClose} />
      </div>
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
