import { X } from 'lucide-react';
import type { Translate } from '../shell/i18n';
import { formatKeyLabel, withKeyHint, type Platform } from '../shell/platform';

interface Props {
  className: string;
  t: Translate;
  platform: Platform;
  onClick: () => void;
}

/** A panel's close button; Escape closes the panel too, and its tooltip says so. */
export function CloseButton({ className, t, platform, onClick }: Props) {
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
