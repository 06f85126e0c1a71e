// How the launcher's components reach its store: each reads the slice of the
// state it draws and is drawn again only when that slice changes.

import { createContext, useContext, useRef, type ReactNode, type RefObject } from 'react';
import { shallowEqual, useStoreSlice } from '../shell/viewStore';
import type { LauncherAction, LauncherState, LauncherStore } from './store';

/** The page elements the store's host works on. */
export interface LauncherRefs {
  search: RefObject<HTMLInputElement>;
  paneBody: RefObject<HTMLDivElement>;
  largeBody: RefObject<HTMLDivElement>;
}

interface Launcher {
  store: LauncherStore;
  refs: LauncherRefs;
}

const LauncherContext = createContext<Launcher | null>(null);

export function LauncherProvider({ store, refs, children }: Launcher & { children: ReactNode }) {
  const value = useRef<Launcher>({ store, refs });
  return <LauncherContext.Provider value={value.current}>{children}</LauncherContext.Provider>;
}

function useLauncherContext(): Launcher {
  const launcher = useContext(LauncherContext);
  if (!launcher) throw new Error('a launcher component outside the launcher');
  return launcher;
}

export function useLauncherStore(): LauncherStore {
  return useLauncherContext().store;
}

export function useLauncherRefs(): LauncherRefs {
  return useLauncherContext().refs;
}

export function useDispatch(): (action: LauncherAction) => void {
  return useLauncherContext().store.dispatch;
}

/** The slice of the launcher's state that `select` takes (see `useStoreSlice`). */
export function useLauncher<T>(select: (state: LauncherState) => T, equal: (a: T, b: T) => boolean = shallowEqual): T {
  return useStoreSlice(useLauncherStore(), select, equal);
}
