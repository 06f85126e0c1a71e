// What every view's store is made of besides its own state and rules: the
// listeners it tells of a change (once for all that one action changed), the
// table that turns each action into its handler, and the liveness of its
// answers.

/** One handler for each kind of action, given the action of its kind. */
export type Handlers<A extends { type: string }> = { [T in A['type']]: (action: Extract<A, { type: T }>) => void };

/** Runs an action by its handler in the table. */
export function handle<A extends { type: string }>(handlers: Handlers<A>, action: A): void {
  (handlers[action.type as A['type']] as (a: A) => void)(action);
}

export interface Changes {
  /** Tells the listeners that the state changed: now, or once the outermost batch ends. */
  changed(): void;
  /** Runs `fn`, telling the listeners once at its end of whatever it changed. */
  batch(fn: () => void): void;
  subscribe(listener: () => void): () => void;
  /** Runs each action by its handler, as one batch. */
  dispatcher<A extends { type: string }>(handlers: Handlers<A>): (action: A) => void;
}

export function createChanges(): Changes {
  const listeners = new Set<() => void>();
  let depth = 0;
  let pending = false;

  const emit = () => {
    for (const listener of [...listeners]) listener();
  };

  function batch(fn: () => void) {
    depth += 1;
    try {
      fn();
    } finally {
      depth -= 1;
      if (depth === 0 && pending) {
        pending = false;
        emit();
      }
    }
  }

  return {
    changed() {
      if (depth > 0) pending = true;
      else emit();
    },
    batch,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    dispatcher: <A extends { type: string }>(handlers: Handlers<A>) => (action: A) => batch(() => handle(handlers, action)),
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
