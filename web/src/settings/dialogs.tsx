import { useEffect, useRef, type KeyboardEvent, type ReactNode } from 'react';
import { useI18n } from '../shell/i18n';
import type { LauncherMode } from '../shell/types';
import type { SettingsSavePreview } from './api';

/**
 * Gives the keyboard to `opener` when it can still take it, else to the shown
 * section's entry in the navigation, the settings window's main control.
 */
function returnFocus(opener: HTMLElement | null) {
  if (opener?.isConnected) opener.focus();
  if (opener && document.activeElement === opener) return;
  document.querySelector<HTMLElement>('.settings-nav-item[data-active="true"]')?.focus();
}

function Dialog({ labelId, opener, children }: { labelId: string; opener: () => HTMLElement | null; children: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    // The control the keyboard was on, or the one the dialog belongs to when
    // it was opened without the keyboard (a click that does not focus, an
    // assistive technology's action).
    const active = document.activeElement;
    const from = active instanceof HTMLElement && active !== document.body ? active : opener();
    // The dialog takes the keyboard; its first button is the safe one.
    ref.current?.querySelector<HTMLButtonElement>('button')?.focus();
    // When it closes, the keyboard goes back where it came from.
    return () => returnFocus(from);
  }, []);
  // Tab and Shift+Tab stay among the dialog's buttons while it is open.
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'Tab') return;
    const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>('button:not(:disabled)') ?? [])];
    if (buttons.length === 0) return;
    const at = buttons.indexOf(document.activeElement as HTMLButtonElement);
    const next = (at + (event.shiftKey ? buttons.length - 1 : 1) + buttons.length) % buttons.length;
    event.preventDefault();
    buttons[at < 0 ? 0 : next].focus();
  };
  return (
    <div className="settings-dialog-overlay">
      <div
        ref={ref}
        className="settings-dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby={labelId}
        onKeyDown={onKeyDown}
      >
        {children}
      </div>
    </div>
  );
}

export interface DeleteConfirmDialogProps {
  preview: SettingsSavePreview;
  busy?: boolean;
  onCancel(): void;
  onConfirm(): void;
}

/** Asks before a save deletes the history items that fall outside the new limits. */
export function DeleteConfirmDialog({ preview, busy = false, onCancel, onConfirm }: DeleteConfirmDialogProps) {
  const { t } = useI18n();
  return (
    <Dialog labelId="settings-delete-title" opener={() => document.getElementById('settings-save')}>
      <h2 id="settings-delete-title">{t('settings.deleteConfirm.title', { count: preview.deleteItemCount })}</h2>
      <p>
        {t('settings.deleteConfirm.body', {
          textCount: preview.textCountToDelete,
          imageCount: preview.imageCountToDelete,
        })}
      </p>
      <div className="settings-dialog-actions">
        <button type="button" className="button secondary" onClick={onCancel}>
          {t('settings.action.cancel')}
        </button>
        <button type="button" className="button destructive" disabled={busy} onClick={onConfirm}>
          {t('settings.deleteConfirm.confirm')}
        </button>
      </div>
    </Dialog>
  );
}

export interface ClearConfirmDialogProps {
  mode: LauncherMode;
  count: number;
  busy?: boolean;
  onCancel(): void;
  onConfirm(): void;
}

/** Asks before every history item or every snippet is deleted. */
export function ClearConfirmDialog({ mode, count, busy = false, onCancel, onConfirm }: ClearConfirmDialogProps) {
  const { t } = useI18n();
  const modeName = t(mode === 'history' ? 'launcher.mode.history' : 'launcher.mode.snippets');
  return (
    <Dialog labelId="settings-clear-title" opener={() => document.getElementById(`settings-clear-${mode}`)}>
      <h2 id="settings-clear-title">{t('settings.data.confirmTitle', { mode: modeName })}</h2>
      <p>{t('settings.data.confirmBody', { count })}</p>
      <div className="settings-dialog-actions">
        <button type="button" className="button secondary" disabled={busy} onClick={onCancel}>
          {t('settings.action.cancel')}
        </button>
        <button type="button" className="button destructive" disabled={busy} onClick={onConfirm}>
          {t('common.delete')}
        </button>
      </div>
    </Dialog>
  );
}
