// About: the version and the licences of what the program is built from.

import { useI18n } from '../shell/i18n';
import { APP_VERSION, Group, Heading, Row } from './controls';
import { LicenseViewer } from './LicenseViewer';
import type { LicenseEntry } from './licenses';

export function AboutSection({ licenses }: { licenses?: LicenseEntry[] }) {
  const { t } = useI18n();
  return (
    <>
      <Heading title="settings.about.title" />
      <Group title={t('settings.about.version')}>
        <Row label="tavik" help={`v${APP_VERSION}`} />
      </Group>
      <Group title={t('settings.about.licenses')}>
        <LicenseViewer manifest={licenses} />
      </Group>
    </>
  );
}
