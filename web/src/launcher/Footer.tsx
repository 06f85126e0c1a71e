// The footer: shortcut hints (the shelf's while pinned) and the settings button.

import { Settings } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel, withKeyHint } from '../shell/platform';
import { useDispatch, useLauncher } from './context';
import { noFocus } from './ShelfControls';

function Hint({ keys, label }: { keys: string; label: string }) {
  return (
    <span className="shortcut-hint">
      <kbd className="shortcut-key">{keys}</kbd>
      <span>{label}</span>
    </span>
  );
}

export function Footer() {
  const { t, platform } = useI18n();
  const dispatch = useDispatch();
  const pinned = useLauncher((s) => s.shelf !== null);
  return (
    <footer className="panel-footer" data-pinned={pinned ? 'true' : undefined}>
      <div className="panel-footer-hints" role="group" aria-label={t('launcher.shortcuts.label')}>
        {pinned ? (
          <span className="panel-footer-status">{t('launcher.pin.status')}</span>
        ) : (
          <>
            <Hint keys="↑↓" label={t('launcher.hint.select')} />
            <Hint keys={formatKeyLabel('Enter', platform)} label={t('launcher.hint.paste')} />
            <Hint keys="⇧Space" label={t('launcher.hint.preview')} />
          </>
        )}
      </div>
      {pinned ? (
        <Hint keys={formatKeyLabel('Ctrl+Alt+1〜9', platform)} label={t('launcher.hint.shelfPaste')} />
      ) : (
        <Hint keys={formatKeyLabel('Mod+D', platform)} label={t('launcher.hint.pin')} />
      )}
      <button
        type="button"
        className="icon-button panel-settings"
        aria-label={t('common.settings')}
        aria-keyshortcuts={formatAriaShortcut('Mod+,', platform)}
        data-tooltip={withKeyHint(t('common.settings'), formatKeyLabel('Mod+,', platform))}
        data-tooltip-placement="above"
        onMouseDown={noFocus}
        onClick={() => dispatch({ type: 'openSettings' })}
      >
        <Settings size={16} aria-hidden="true" />
      </button>
    </footer>
  );
}
