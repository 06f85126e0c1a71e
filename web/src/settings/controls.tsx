// The pieces every section of the settings window is built from: groups,
// rows, switches and number fields, the section heading, the window drag and
// the texts that have a macOS wording.

import { useCallback, type MouseEvent, type ReactNode } from 'react';
import { shownText, useI18n, type ShownText, type Translate } from '../shell/i18n';
import type { MessageKey } from '../shell/texts';
import type { AppConfigDto } from '../shell/types';
import { useDispatch } from './context';

export const APP_VERSION = '1.3.0';
const MIB = 1048576;

/** A key in its macOS wording on a Mac, plain elsewhere. */
export function usePlatformText(): Translate {
  const { t, platform } = useI18n();
  return useCallback<Translate>((key, values) => (platform === 'mac' ? t(`${key}Mac`, values) : t(key, values)), [platform, t]);
}

const DRAG_EXEMPT = 'button, a, input, select, textarea';

/**
 * A press that moves the window: the left button, not on a control, or with
 * `onlyBare` only on the element itself.
 */
export function useWindowDrag(): (event: MouseEvent<HTMLElement>, onlyBare?: boolean) => void {
  const dispatch = useDispatch();
  return (event, onlyBare = false) => {
    if (event.button !== 0) return;
    const target = event.target as HTMLElement;
    if (onlyBare ? target !== event.currentTarget : target.closest(DRAG_EXEMPT)) return;
    event.preventDefault();
    dispatch({ type: 'beginDrag' });
  };
}

/** A section's heading; the window is dragged by it. */
export function Heading({ title }: { title: MessageKey }) {
  const { t } = useI18n();
  const drag = useWindowDrag();
  return <h1 onMouseDown={(e) => drag(e)}>{t(title)}</h1>;
}

export function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="settings-group" role="group" aria-label={title}>
      <h2 className="settings-group-heading">{title}</h2>
      {children}
    </div>
  );
}

interface RowProps {
  label: string;
  help?: string | null;
  warning?: string | null;
  danger?: boolean;
  labelFor?: string;
  children?: ReactNode;
}

export function Row({ label, help, warning, danger, labelFor, children }: RowProps) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        {labelFor ? (
          <label className="settings-label" htmlFor={labelFor} data-danger={danger ? 'true' : undefined}>
            {label}
          </label>
        ) : (
          <span className="settings-label" data-danger={danger ? 'true' : undefined}>
            {label}
          </span>
        )}
        {help && <span className="settings-help">{help}</span>}
        {warning && (
          <span className="settings-warning" role="alert">
            {warning}
          </span>
        )}
      </div>
      {children && <div className="settings-control">{children}</div>}
    </div>
  );
}

export function Toggle({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(value: boolean): void;
}) {
  return (
    <button
      type="button"
      role="switch"
      className="settings-toggle"
      aria-label={label}
      aria-checked={checked}
      data-checked={checked ? 'true' : undefined}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="settings-toggle-knob" aria-hidden="true" />
    </button>
  );
}

type NumberSettingKey = {
  [K in keyof AppConfigDto]: AppConfigDto[K] extends number ? K : never;
}[keyof AppConfigDto];

/** One number setting as its row shows it. */
export interface NumberSetting {
  key: NumberSettingKey;
  label: MessageKey;
  /** The help text's key; `mac` picks its macOS wording on a Mac. */
  help?: { key: MessageKey; mac?: boolean };
  min: number;
  max: number;
  /** The unit's key, or a unit written the same in every language. */
  unit: ShownText;
  /** The setting counts bytes, shown in whole MB. */
  inMB?: boolean;
}

interface NumberRowProps {
  row: NumberSetting;
  draft: AppConfigDto;
  disabled?: boolean;
  onChange(patch: Partial<AppConfigDto>): void;
}

export function NumberRow({ row, draft, disabled, onChange }: NumberRowProps) {
  const { t } = useI18n();
  const tp = usePlatformText();
  const inputId = `settings-${row.key}`;
  const value = row.inMB ? Math.floor(draft[row.key] / MIB) : draft[row.key];
  const help = row.help && (row.help.mac ? tp(row.help.key) : t(row.help.key));
  return (
    <Row label={t(row.label)} help={help} labelFor={inputId}>
      <span className="settings-number" data-disabled={disabled ? 'true' : undefined}>
        <input
          id={inputId}
          type="number"
          min={row.min}
          max={row.max}
          step={1}
          value={value}
          disabled={disabled}
          onChange={(e) => {
            const typed = Number(e.target.value);
            onChange({ [row.key]: row.inMB ? Math.trunc(typed) * MIB : typed });
          }}
        />
        <span className="settings-number-unit">{shownText(row.unit, t)}</span>
      </span>
    </Row>
  );
}
