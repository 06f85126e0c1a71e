import { useEffect, useState, type ComponentType } from 'react';
import { loadAnnotateChunk } from './loadAnnotateChunk';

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

export function AppRouter({ search = window.location.search }: { search?: string }) {
  const view = viewFromLocation(search);
  if (view === 'annotate') return <AnnotateRoute />;
  if (view === 'settings') return <div className="settings-window" data-empty="true" />;
  return <div className="launcher-root" />;
}
