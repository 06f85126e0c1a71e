// How the settings window's components reach its store, and the backend for
// the hotkey field's own recording commands.

import { createContext, useContext, useRef, type ReactNode } from 'react';
import { shallowEqual, useStoreSlice } from '../shell/viewStore';
import type { AppConfigDto } from '../shell/types';
import type { SettingsApi } from './api';
import type { SettingsAction, SettingsState, SettingsStore } from './store';

interface Settings {
  store: SettingsStore;
  api: SettingsApi;
}

const SettingsContext = createContext<Settings | null>(null);

export function SettingsProvider({ store, api, children }: Settings & { children: ReactNode }) {
  const value = useRef<Settings>({ store, api });
  return <SettingsContext.Provider value={value.current}>{children}</SettingsContext.Provider>;
}

function useSettingsContext(): Settings {
  const settings = useContext(SettingsContext);
  if (!settings) throw new Error('a settings component outside the settings window');
  return settings;
}

export function useSettingsApi(): SettingsApi {
  return useSettingsContext().api;
}

export function useDispatch(): (action: SettingsAction) => void {
  return useSettingsContext().store.dispatch;
}

/** The slice of the settings window's state that `select` takes (see `useStoreSlice`). */
export function useSettings<T>(select: (state: SettingsState) => T, equal: (a: T, b: T) => boolean = shallowEqual): T {
  return useStoreSlice(useSettingsContext().store, select, equal);
}

/** The draft, for the sections: they are drawn only once it is loaded. */
export function useDraft(): AppConfigDto {
  return useSettings((s) => s.draft as AppConfigDto);
}

/** Changes the draft. */
export function usePatch(): (patch: Partial<AppConfigDto>) => void {
  const dispatch = useDispatch();
  return (patch) => dispatch({ type: 'patch', patch });
}
