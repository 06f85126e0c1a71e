import type { ComponentType } from 'react';

let loading: Promise<ComponentType> | null = null;

/** Loads the annotate chunk once; later calls reuse the first load. */
export function loadAnnotateChunk(): Promise<ComponentType> {
  if (!loading) {
    loading = import('../annotate/AnnotateWindow').then((m) => m.default);
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}
