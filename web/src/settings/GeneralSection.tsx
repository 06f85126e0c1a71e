// General: start at login with its warning, automatic pasting, theme and language.

import { useI18n, type Translate } from '../shell/i18n';
import type { Platform } from '../shell/platform';
import type { MessageKey } from '../shell/texts';
import type { AppConfigDto } from '../shell/types';
import type { AutostartStatusDto } from './api';
import { useDraft, usePatch, useSettings } from './context';
import { Group, Heading, Row, Toggle, usePlatformText } from './controls';

/** The warning of the start-at-login row for a status, or null. */
export function autostartWarning(status: AutostartStatusDto | null | undefined, t: Translate, platform: Platform): string | null {
  if (!status) return null;
  switch (status.kind) {
    case 'notPackaged':
      return t('settings.autostart.notPackaged');
    case 'blockedByUser':
      return t(platform === 'mac' ? 'settings.autostart.blockedByUserMac' : 'settings.autostart.blockedByUser');
    case 'blockedByPolicy':
      return t('settings.autostart.blockedByPolicy');
    case 'failed':
      return t('settings.autostart.failed', { message: status.message });
    default:
      return null;
  }
}

/** The settings chosen from a list, with their choices. */
const CHOICES: { key: 'theme' | 'language'; label: MessageKey; help: MessageKey; options: [string, MessageKey][] }[] = [
  {
    key: 'theme',
    label: 'settings.general.theme',
    help: 'settings.general.themeHelp',
    options: [
      ['system', 'settings.general.theme.system'],
      ['light', 'settings.general.theme.light'],
      ['dark', 'settings.general.theme.dark'],
    ],
  },
  {
    key: 'language',
    label: 'settings.general.language',
    help: 'settings.general.languageHelp',
    options: [
      ['system', 'settings.general.language.system'],
      ['en', 'settings.general.language.en'],
      ['ja', 'settings.general.language.ja'],
      ['zh-Hans', 'settings.general.language.zhHans'],
    ],
  },
];

export function GeneralSection() {
  const { t, platform } = useI18n();
  const tp = usePlatformText();
  const draft = useDraft();
  const patch = usePatch();
  const autostartStatus = useSettings((s) => s.autostartStatus);
  const warning = draft.autostartEnabled ? autostartWarning(autostartStatus, t, platform) : null;
  return (
    <>
      <Heading title="settings.general.title" />
      <Group title={t('settings.general.startup')}>
        <Row label={tp('settings.general.autostart')} help={tp('settings.general.autostartHelp')} warning={warning}>
          <Toggle
            label={tp('settings.general.autostart')}
            checked={draft.autostartEnabled}
            onChange={(autostartEnabled) => patch({ autostartEnabled })}
          />
        </Row>
        <Row label={t('settings.general.autoPaste')} help={t('settings.general.autoPasteHelp')}>
          <Toggle label={t('settings.general.autoPaste')} checked={draft.autoPaste} onChange={(autoPaste) => patch({ autoPaste })} />
        </Row>
      </Group>
      <Group title={t('settings.general.display')}>
        {CHOICES.map((choice) => (
          <Row key={choice.key} label={t(choice.label)} help={t(choice.help)} labelFor={`settings-${choice.key}`}>
            <select
              id={`settings-${choice.key}`}
              className="settings-select"
              value={draft[choice.key]}
              onChange={(e) => patch({ [choice.key]: e.target.value } as Partial<AppConfigDto>)}
            >
              {choice.options.map(([value, text]) => (
                <option key={value} value={value}>
                  {t(text)}
                </option>
              ))}
            </select>
          </Row>
        ))}
      </Group>
    </>
  );
}
