// The window's and the document's events, turned into the settings store's actions.

import { useEffect } from 'react';
import type { SettingsStore } from './store';

/** Subscribes the settings window to its window and document for as long as it is mounted. */
export function usePageEvents(store: SettingsStore): void {
  useEffect(() => {
    const { dispatch } = store;
    const onVisibility = () => {
      if (document.visibilityState === 'visible') dispatch({ type: 'shown' });
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      dispatch({ type: 'escape' });
    };
    document.addEventListener('visibilitychange', onVisibility);
    window.addEventListener('keydown', onKeyDown);
    return () => {
      document.removeEventListener('visibilitychange', onVisibility);
      window.removeEventListener('keydown', onKeyDown);
    };
  }, [store]);
}
