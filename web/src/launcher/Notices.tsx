// The notices at the top of the side panel: the missing paste permission and
// the recovered database.

import { X } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { useDispatch, useLauncher } from './context';
import { noFocus } from './ShelfControls';

function PermissionNotice() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  return (
    <section className="recovery-notice" role="status" aria-label={t('launcher.accessibility.label')}>
      <span className="recovery-notice-message">{t('launcher.accessibility.message')}</span>
      <button type="button" className="button ghost" onMouseDown={noFocus} onClick={() => dispatch({ type: 'openAccessibilitySettings' })}>
        {t('launcher.accessibility.openSettings')}
      </button>
    </section>
  );
}

function RecoveryNotice({ message }: { message: string }) {
  const { t } = useI18n();
  const dispatch = useDispatch();
  return (
    <section className="recovery-notice" role="status" aria-label={t('launcher.recovery.label')}>
      <span className="recovery-notice-message">{message}</span>
      <button
        type="button"
        className="icon-button recovery-notice-close"
        aria-label={t('launcher.recovery.close')}
        onMouseDown={noFocus}
        onClick={() => dispatch({ type: 'closeRecovery' })}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </section>
  );
}

export function Notices() {
  const { permission, recovery } = useLauncher((s) => ({
    permission: s.permissionNeeded,
    recovery: s.recovery ? String(s.recovery.message ?? '') : null,
  }));
  return (
    <>
      {permission && <PermissionNotice />}
      {recovery !== null && <RecoveryNotice message={recovery} />}
    </>
  );
}
