// The toolbar's style controls: the colour menu, the line width, the text
// size and the output size.
import { useEffect, useRef } from 'react';
import { useAnnotate, useDispatch } from './context';
import { toImageLength, toScreenLength } from './geometry';
import { colorLabel, OUTPUT_SCALES, PALETTE, STROKE_WIDTHS, TEXT_SIZES, type OutputScale } from './model';
import { shownStyle } from './store';

export function StyleControls() {
  const p = useAnnotate((s) => ({
    ...shownStyle(s),
    editing: s.textEditor !== null,
    scale: s.scale,
    outputScale: s.outputScale,
    colorMenuOpen: s.colorMenuOpen,
  }));
  const dispatch = useDispatch();
  const label = colorLabel(p.color);
  const screenSize = toScreenLength(p.fontSize, p.scale);
  const customSize = !(TEXT_SIZES as readonly number[]).includes(screenSize);
  const pickerRef = useRef<HTMLDivElement>(null);
  const { colorMenuOpen } = p;

  useEffect(() => {
    if (!colorMenuOpen) return;
    const close = (e: PointerEvent) => {
      if (!pickerRef.current?.contains(e.target as Node)) dispatch({ type: 'colorMenu', open: false });
    };
    document.addEventListener('pointerdown', close, true);
    return () => document.removeEventListener('pointerdown', close, true);
  }, [colorMenuOpen, dispatch]);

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
          onClick={() => dispatch({ type: 'colorMenu', open: !p.colorMenuOpen })}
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
                  dispatch({ type: 'style', patch: { color: swatch.value } });
                  dispatch({ type: 'colorMenu', open: false });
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
          dispatch({ type: 'style', patch: { strokeWidth: Number(e.target.value) } });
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
          if (Number.isFinite(size) && size > 0) dispatch({ type: 'style', patch: { fontSize: toImageLength(size, p.scale) } });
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
          dispatch({ type: 'outputScale', value: Number(e.target.value) as OutputScale });
          chosen(e);
        }}
      >
        {OUTPUT_SCALES.map((s) => (
          <option key={s} value={s}>{`${s * 100}%`}</option>
        ))}
      </select>
    </div>
  );
}
