// The toast that a copy (or a pinned paste that could only copy) shows.

import { Check } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { formatKeyLabel } from '../shell/platform';
import { useLauncher } from './context';

export function CopyToast() {
  const { t, platform } = useI18n();
  const toast = useLauncher((s) => s.toast);
  if (!toast) return null;
  return (
    <div key={toast.serial} className="copy-toast" role="status" aria-live="polite" data-kind={toast.kind}>
      <Check className="copy-toast-icon" size={16} aria-hidden="true" />
      <span className="copy-toast-title">{t(toast.kind === 'copied' ? 'launcher.copy.copied' : 'launcher.copy.pasteFailed')}</span>
      <span className="copy-toast-hint">{t('launcher.copy.pasteHint', { key: formatKeyLabel('Mod+V', platform) })}</span>
    </div>
  );
}
