// How the annotate window's components reach its store and the page elements
// that its host works on.

import type { RefObject } from 'react';
import type Konva from 'konva';
import { createStoreContext } from '../shell/useStore';
import type { AnnotateStore } from './store';

/** The page elements the store's host works on. */
export interface AnnotateRefs {
  stage: RefObject<Konva.Stage>;
  textarea: RefObject<HTMLTextAreaElement>;
}

const annotate = createStoreContext<AnnotateStore, AnnotateRefs>('an annotate component outside the annotate window');

export const AnnotateProvider = annotate.Provider;
export const useAnnotateStore = annotate.useStore;
export const useAnnotateRefs = annotate.useExtras;
export const useDispatch = annotate.useDispatch;
/** The slice of the state that `select` takes, drawn again only when it changes. */
export const useAnnotate = annotate.useSlice;
