// The parts a view's plain store is built from: its listeners, the liveness
// of its answers, and how the view's components read it, each taking the
// slice of the state it draws and drawn again only when that slice changes.

import { useRef, useSyncExternalStore } from 'react';

/** What a component needs of a store to read it. */
export interface ReadableStore<S> {
  getState(): S;
  subscribe(listener: () => void): () => void;
}

/** A store's listeners: `subscribe` adds one and yields its removal, `emit` tells them all. */
export function listenerSet() {
  const listeners = new Set<() => void>();
  return {
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    emit(): void {
      for (const listener of [...listeners]) listener();
    },
  };
}

/**
 * Whether a store's answers still count: `alive()`, taken when a request goes
 * out, tells whether the store is still running and has not been stopped or
 * started again since.
 */
export function liveness() {
  let running = false;
  let epoch = 0;
  return {
    start(): void {
      running = true;
      epoch += 1;
    },
    stop(): void {
      running = false;
      epoch += 1;
    },
    alive(): () => boolean {
      const mine = epoch;
      return () => running && mine === epoch;
    },
  };
}

/** Members equal one by one. */
export function shallowEqual<T>(a: T, b: T): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
  const ka = Object.keys(a) as (keyof T)[];
  return ka.length === Object.keys(b).length && ka.every((k) => Object.is(a[k], b[k]));
}

/**
 * The slice of the store's state that `select` takes, kept as it was while it
 * stays equal, so that the component is drawn again only when its slice
 * changes. `select` reads the state alone.
 */
export function useStoreSlice<S, T>(
  store: ReadableStore<S>,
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
