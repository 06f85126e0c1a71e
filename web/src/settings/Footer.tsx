// The footer: the version, the reset and save errors, and the window's actions.

import { shownText, useI18n } from '../shell/i18n';
import { useDispatch, useSettings } from './context';
import { APP_VERSION } from './controls';
import { isDirty } from './store';

export function Footer() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  const { resetError, saveError, resetting, saving, dirty } = useSettings((s) => ({
    resetError: s.resetError,
    saveError: s.saveError,
    resetting: s.resetting,
    saving: s.saving,
    dirty: isDirty(s),
  }));
  return (
    <footer className="settings-footer">
      <span className="settings-version">tavik v{APP_VERSION}</span>
      <div className="settings-footer-actions">
        {[resetError, saveError].map(
          (error, at) =>
            error && (
              <span key={at} className="settings-error" role="alert">
                {shownText(error, t)}
              </span>
            ),
        )}
        <button type="button" className="button ghost" disabled={resetting} onClick={() => dispatch({ type: 'reset' })}>
          {t('settings.action.reset')}
        </button>
        <button type="button" className="button secondary" onClick={() => dispatch({ type: 'hide' })}>
          {t('settings.action.cancel')}
        </button>
        <button
          id="settings-save"
          type="button"
          className="button primary"
          disabled={!dirty || saving}
          onClick={() => dispatch({ type: 'save' })}
        >
          {t('settings.action.save')}
        </button>
      </div>
    </footer>
  );
}
