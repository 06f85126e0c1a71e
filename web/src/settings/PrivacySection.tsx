// Privacy: the applications whose copies are not kept.

import { Trash2 } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { useDispatch, useDraft, useSettings } from './context';
import { Group, Heading, usePlatformText } from './controls';

export function PrivacySection() {
  const { t } = useI18n();
  const tp = usePlatformText();
  const dispatch = useDispatch();
  const { excludedApps } = useDraft();
  const appInput = useSettings((s) => s.appInput);
  return (
    <>
      <Heading title="settings.privacy.title" />
      <p className="settings-note">{tp('settings.privacy.note')}</p>
      <Group title={t('settings.privacy.excludedApps')}>
        <div className="settings-add-row">
          <label className="settings-field">
            <span className="settings-label">{t('settings.privacy.excludedApp')}</span>
            <input
              type="text"
              className="settings-input"
              value={appInput}
              spellCheck={false}
              autoComplete="off"
              onChange={(e) => dispatch({ type: 'appInput', value: e.target.value })}
            />
          </label>
          <button type="button" className="button secondary" onClick={() => dispatch({ type: 'addApp' })}>
            {t('settings.privacy.add')}
          </button>
        </div>
        <ul className="settings-tag-list" aria-label={t('settings.privacy.excludedAppsList')}>
          {excludedApps.map((app, index) => (
            <li className="settings-tag" key={`${app}-${index}`}>
              <span className="settings-tag-text">{app}</span>
              <button
                type="button"
                className="icon-button"
                aria-label={t('settings.privacy.removeApp', { app })}
                onClick={() => dispatch({ type: 'removeApp', app })}
              >
                <Trash2 size={14} aria-hidden="true" />
              </button>
            </li>
          ))}
        </ul>
      </Group>
    </>
  );
}
