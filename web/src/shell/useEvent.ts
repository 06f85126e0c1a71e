import { useEffect, useRef } from 'react';
import { subscribe } from './events';

/**
 * Subscribes to an event while the component is mounted. The handler gets the
 * payload and a liveness check for its own asynchronous follow-ups. When the
 * component unmounts before the subscription is confirmed, it is given back as
 * soon as it is.
 */
export function useEvent<T = unknown>(event: string, handler: (payload: T, alive: () => boolean) => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    const alive = () => live;
    const stop = subscribe<T>(event, (payload) => latest.current(payload, alive));
    return () => {
      live = false;
      stop();
    };
  }, [event, enabled]);
}
