import { X } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { formatKeyLabel, withKeyHint } from '../shell/platform';

interface Props {
  className: string;
  onClick: () => void;
}

/** A panel's close button; Escape closes the panel too, and its tooltip says so. */
export function CloseButton({ className, onClick }: Props) {
  const { t, platform } = useI18n();
  return (
    <button
      type="button"
      className={`icon-button ${className}`}
      aria-label={t('launcher.preview.close')}
      aria-keyshortcuts="Escape"
      data-tooltip={withKeyHint(t('launcher.preview.close'), formatKeyLabel('Esc', platform))}
      onClick={onClick}
    >
      <X size={16} aria-hidden="true" />
    </button>
  );
}
