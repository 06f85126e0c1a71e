// How a view's components reach its store: each reads the slice of the state
// it draws and is drawn again only when that slice changes.
import { createContext, useContext, useRef, useSyncExternalStore, type ReactNode } from 'react';

/** What a view's store offers its view: its state, the change notice, its actions, and its life. */
export interface ViewStore<S, A> {
  getState(): S;
  subscribe(listener: () => void): () => void;
  dispatch(action: A): void;
  /** Loads what the view shows and hears the backend's events; yields the stop, after which no answer changes the state. */
  start(): () => void;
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
export function useStoreSlice<S, T>(
  store: Pick<ViewStore<S, never>, 'getState' | 'subscribe'>,
  select: (state: S) => T,
  equal: (a: T, b: T) => boolean = shallowEqual,
): T {
  const cache = useRef<{ state: S; value: T } | null>(null);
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

/**
 * A view's context: its store and what else its components reach (the page
 * elements its host works on, or a backend), set once by the provider at the
 * view's root and read by each component. `outside` is the fault a component
 * used outside the view reports.
 */
export function createStoreContext<Store extends ViewStore<any, any>, Extras>(outside: string) {
  type State = ReturnType<Store['getState']>;
  type Action = Parameters<Store['dispatch']>[0];
  type Value = { store: Store; extras: Extras };
  const Context = createContext<Value | null>(null);

  function Provider({ store, extras, children }: Value & { children: ReactNode }) {
    const value = useRef<Value>({ store, extras });
    return <Context.Provider value={value.current}>{children}</Context.Provider>;
  }

  function useValue(): Value {
    const value = useContext(Context);
    if (!value) throw new Error(outside);
    return value;
  }

  return {
    Provider,
    useStore: (): Store => useValue().store,
    useExtras: (): Extras => useValue().extras,
    useDispatch: (): ((action: Action) => void) => useValue().store.dispatch,
    /** The slice of the state that `select` takes; see `useStoreSlice`. */
    useSlice: <T,>(select: (state: State) => T, equal?: (a: T, b: T) => boolean): T =>
      useStoreSlice<State, T>(useValue().store, select, equal),
  };
}
