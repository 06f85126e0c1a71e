// How the settings window's components reach its store, and the backend for
// the hotkey field's own recording commands.

import type { AppConfigDto } from '../shell/types';
import { createStoreContext } from '../shell/useStore';
import type { SettingsApi } from './api';
import type { SettingsStore } from './store';

const settings = createStoreContext<SettingsStore, SettingsApi>('a settings component outside the settings window');

export const SettingsProvider = settings.Provider;
export const useSettingsApi = settings.useExtras;
export const useDispatch = settings.useDispatch;
/** The slice of the settings window's state that `select` takes, drawn again only when it changes. */
export const useSettings = settings.useSlice;

/** The draft, for the sections: they are drawn only once it is loaded. */
export function useDraft(): AppConfigDto {
  return useSettings((s) => s.draft as AppConfigDto);
}

/** Changes the draft. */
export function usePatch(): (patch: Partial<AppConfigDto>) => void {
  const dispatch = useDispatch();
  return (patch) => dispatch({ type: 'patch', patch });
}
