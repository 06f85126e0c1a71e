// How the launcher's components reach its store: each reads the slice of the
// state it draws and is drawn again only when that slice changes.

import { createContext, useContext, useRef, useSyncExternalStore, type ReactNode, type RefObject } from 'react';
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

/** Members equal one by one. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const ka = Object.keys(a) as (keyof T)[];
  return ka.length === Object.keys(b).length && ka.every((k) => Object.is(a[k], b[k]));
}

/**
 * The slice of the state that `select` takes, kept as it was while it stays
 * equal, so that the component is drawn again only when its slice changes.
 * `select` reads the state alone.
 */
export function useLauncher<T>(select: (state: LauncherState) => T, equal: (a: T, b: T) => boolean = shallowEqual): T {
  const store = useLauncherStore();
  const cache = useRef<{ state: LauncherState; value: T } | null>(null);
  const snapshot = () => {
    const state = store.getState();
    const last = cache.current;
    if (last && last.state === state) return last.value;
    const value = select(state);
    cache.current = { state, value: last && equal(last.value, value) ? last.value : value };
    return cache.current.value;
  };
  return useSyncExternalStore(store.subscribe, snapshot);
}
