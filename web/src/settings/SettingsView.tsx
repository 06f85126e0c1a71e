// The settings window: its store, the page around it, and the components
// that draw the store's state.

import { useEffect, useState, type ComponentType } from 'react';
import { useI18n, WithPlatform } from '../shell/i18n';
import type { Platform } from '../shell/platform';
import { AboutSection } from './AboutSection';
import { settingsApi, type SettingsApi } from './api';
import { SettingsProvider, useSettings } from './context';
import { useWindowDrag } from './controls';
import { DataSection } from './DataSection';
import { Footer } from './Footer';
import { GeneralSection } from './GeneralSection';
import { HistorySection } from './HistorySection';
import type { LicenseEntry } from './licenses';
import { Nav } from './Nav';
import { usePageEvents } from './pageEvents';
import { PendingDialogs } from './PendingDialogs';
import { PrivacySection } from './PrivacySection';
import { ShortcutsSection } from './ShortcutsSection';
import { createSettingsStore, type SectionId, type SettingsHost } from './store';

export { APP_VERSION } from './controls';
export { autostartWarning } from './GeneralSection';
export { addExcludedApp, excludedAppName, type SectionId } from './store';

export interface SettingsViewProps {
  api?: SettingsApi;
  platform?: Platform;
  licenses?: LicenseEntry[];
}

export function SettingsView({ platform, ...props }: SettingsViewProps) {
  return (
    <WithPlatform platform={platform}>
      <SettingsWindowView {...props} />
    </WithPlatform>
  );
}

const pageHost: SettingsHost = { pageHidden: () => document.visibilityState === 'hidden' };

function SettingsWindowView({ api = settingsApi, licenses }: Omit<SettingsViewProps, 'platform'>) {
  const [store] = useState(() => createSettingsStore({ api, host: pageHost }));
  useEffect(() => store.start(), [store]);
  usePageEvents(store);
  return (
    <SettingsProvider store={store} extras={api}>
      <SettingsWindow licenses={licenses} />
    </SettingsProvider>
  );
}

/** The window once its settings are loaded; until then the loading text or the load error. */
function SettingsWindow({ licenses }: { licenses?: LicenseEntry[] }) {
  const { t } = useI18n();
  const drag = useWindowDrag();
  const { loadError, loaded } = useSettings((s) => ({ loadError: s.loadError, loaded: s.draft !== null }));
  if (loadError !== null || !loaded) {
    return <main className="settings-window settings-message">{loadError ?? t('common.loading')}</main>;
  }
  return (
    <main className="settings-window">
      <Nav />
      <div className="settings-main">
        <div className="settings-content" onMouseDown={(e) => drag(e, true)}>
          <Section licenses={licenses} />
        </div>
        <Footer />
      </div>
      <PendingDialogs />
    </main>
  );
}

const SECTIONS: Record<SectionId, ComponentType<{ licenses?: LicenseEntry[] }>> = {
  general: GeneralSection,
  shortcuts: ShortcutsSection,
  history: HistorySection,
  privacy: PrivacySection,
  data: DataSection,
  about: AboutSection,
};

/** The section shown; each showing of one starts afresh. */
function Section({ licenses }: { licenses?: LicenseEntry[] }) {
  const section = useSettings((s) => s.section);
  const View = SECTIONS[section];
  return (
    <section className="settings-section" key={section}>
      <View licenses={licenses} />
    </section>
  );
}
