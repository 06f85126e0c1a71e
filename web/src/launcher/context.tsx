// How the launcher's components reach its store and the page elements that
// its host works on.

import type { RefObject } from 'react';
import { createStoreContext } from '../shell/useStore';
import type { LauncherStore } from './store';

/** The page elements the store's host works on. */
export interface LauncherRefs {
  search: RefObject<HTMLInputElement>;
  paneBody: RefObject<HTMLDivElement>;
  largeBody: RefObject<HTMLDivElement>;
}

const launcher = createStoreContext<LauncherStore, LauncherRefs>('a launcher component outside the launcher');

export const LauncherProvider = launcher.Provider;
export const useLauncherStore = launcher.useStore;
export const useLauncherRefs = launcher.useExtras;
export const useDispatch = launcher.useDispatch;
/** The slice of the state that `select` takes, drawn again only when it changes. */
export const useLauncher = launcher.useSlice;
