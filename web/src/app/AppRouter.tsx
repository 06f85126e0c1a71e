import { useEffect, useState, type ComponentType } from 'react';
import { loadAnnotateChunk } from './loadAnnotateChunk';
import { loadSettingsChunk } from './loadSettingsChunk';
import { I18nProvider, useI18n } from '../shell/i18n';
import { LauncherView } from '../launcher/LauncherView';

/** Loads the annotate view ahead of time, for a launcher that selects an image. */
const preloadAnnotate = () => void loadAnnotateChunk().catch(() => undefined);

export type ViewName = 'main' | 'settings' | 'annotate';

/** The view of this window, from the page address's `window` parameter. */
export function viewFromLocation(search: string): ViewName {
  const value = new URLSearchParams(search).get('window');
  if (value === 'settings' || value === 'annotate') return value;
  return 'main';
}

function AnnotateRoute() {
  const [View, setView] = useState<ComponentType | null>(null);
  useEffect(() => {
    let live = true;
    loadAnnotateChunk().then(
      (view) => live && setView(() => view),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, []);
  if (!View) return <div className="annotate-loading">Loading...</div>;
  return <View />;
}

/** The settings view comes in its own chunk, with the licence manifest. */
function SettingsRoute() {
  const { t } = useI18n();
  const [View, setView] = useState<ComponentType | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    loadSettingsChunk().then(
      (view) => live && setView(() => view),
      (error) => live && setFailed(String(error?.message ?? error)),
    );
    return () => {
      live = false;
    };
  }, []);
  if (!View) return <main className="settings-window settings-message">{failed ?? t('common.loading')}</main>;
  return <View />;
}

export function AppRouter({ search = window.location.search }: { search?: string }) {
  const view = viewFromLocation(search);
  return (
    <I18nProvider>
      {view === 'annotate' ? <AnnotateRoute /> : view === 'settings' ? <SettingsRoute /> : <LauncherView preloadAnnotate={preloadAnnotate} />}
    </I18nProvider>
  );
}
