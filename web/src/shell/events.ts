import { listen as bridgeListen, type EventRecord, type Unlisten } from './bridge';

export type Listen = <T>(event: string, handler: (record: EventRecord<T>) => void) => Promise<Unlisten>;

/**
 * Subscribes to an event and yields the function that gives the subscription
 * back. Given back before the bridge confirmed it, it is given back as soon as
 * it is; the handler hears nothing after that.
 */
export function subscribe<T = unknown>(
  event: string,
  handler: (payload: T) => void,
  listen: Listen = bridgeListen,
): () => void {
  let live = true;
  let stop: Unlisten | null = null;
  listen<T>(event, (record) => {
    if (live) handler(record.payload);
  }).then(
    (unlisten) => {
      if (live) stop = unlisten;
      else unlisten();
    },
    () => undefined,
  );
  return () => {
    live = false;
    stop?.();
  };
}
