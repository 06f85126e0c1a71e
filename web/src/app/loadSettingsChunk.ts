import type { ComponentType } from 'react';

let loading: Promise<ComponentType> | null = null;

/** Loads the settings chunk once; a failed load is tried again on the next call. */
export function loadSettingsChunk(): Promise<ComponentType> {
  if (!loading) {
    loading = import('../settings/SettingsWindow').then((m) => m.default as ComponentType);
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}
