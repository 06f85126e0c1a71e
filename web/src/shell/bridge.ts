// The page's client of the shell's script bridge.
//
// A command goes out as window.webkit.messageHandlers.tavik.postMessage with
// the JSON text of {cmd, args}; the shell answers with a promise that always
// resolves to an envelope holding exactly one of {ok} or {err}. Events come back through
// window.__tavik_event(handler, {event, id, payload}), routed here by the
// handler number given when listening.

export type Envelope = { ok: unknown } | { err: unknown };

/** What carries one command to the backend and brings back its envelope. */
export interface Transport {
  post(cmd: string, args: Record<string, unknown>): Promise<unknown>;
}

export interface EventRecord<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type EventHandler<T = unknown> = (record: EventRecord<T>) => void;
export type Unlisten = () => void;

interface MessageHandler {
  postMessage(message: string | { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { tavik?: MessageHandler } };
    __tavik_event?: (handler: number, record: EventRecord) => void;
  }
}

/** The shell's own message handler, looked up at each call. */
export const webkitTransport: Transport = {
  post(cmd, args) {
    const handler = window.webkit?.messageHandlers?.tavik;
    if (!handler) return Promise.resolve({ err: 'script bridge is not available' });
    // As JSON text: a large argument (an image's bytes) crosses to the shell
    // many times faster as one string than as a structured value.
    return handler.postMessage(JSON.stringify({ cmd, args }));
  },
};

const NO_ANSWER = 'the shell sent no answer';

/**
 * Turns whatever the shell resolved with into an envelope. The shell sends the
 * envelope as its JSON text, which is parsed here, in the page.
 */
export function readEnvelope(answer: unknown): Envelope {
  let value = answer;
  if (typeof value === 'string') {
    try {
      value = JSON.parse(value);
    } catch {
      return { err: NO_ANSWER };
    }
  }
  if (value !== null && typeof value === 'object') {
    const own = value as Record<string, unknown>;
    if (Object.prototype.hasOwnProperty.call(own, 'err')) return { err: own.err };
    if (Object.prototype.hasOwnProperty.call(own, 'ok')) return { ok: own.ok };
  }
  return { err: NO_ANSWER };
}

export class Bridge {
  private readonly handlers = new Map<number, EventHandler>();
  private nextHandler = 1;

  constructor(private readonly transport: Transport) {}

  /** Sends one command; resolves with its result, rejects with exactly the error value sent. */
  async invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    let answer: unknown;
    try {
      answer = await this.transport.post(cmd, args);
    } catch (error) {
      // The shell never rejects; a transport that does is reported like a refusal.
      throw error instanceof Error ? error.message : String(error);
    }
    const envelope = readEnvelope(answer);
    if ('err' in envelope) throw envelope.err;
    return envelope.ok as T;
  }

  /** Registers a handler for an event; yields the function that gives it back. */
  async listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
    const handlerId = this.nextHandler++;
    this.handlers.set(handlerId, handler as EventHandler);
    let eventId: unknown;
    try {
      eventId = await this.invoke('plugin:event|listen', {
        event,
        target: { kind: 'Any' },
        handler: handlerId,
      });
    } catch (error) {
      this.handlers.delete(handlerId);
      throw error;
    }
    let done = false;
    return () => {
      if (done) return;
      done = true;
      this.handlers.delete(handlerId);
      this.invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
    };
  }

  /** Entry point the shell calls for every delivered event. */
  deliver(handlerId: number, record: EventRecord): void {
    const handler = this.handlers.get(handlerId);
    if (!handler) return;
    try {
      handler(record);
    } catch (error) {
      console.error(`handler for "${record?.event}" failed`, error);
    }
  }

  /** Number of handlers still registered (for tests of subscription cleanup). */
  get handlerCount(): number {
    return this.handlers.size;
  }
}

let current: Bridge | null = null;

/** The page's bridge; the first use installs window.__tavik_event. */
export function bridge(): Bridge {
  if (!current) setBridge(new Bridge(webkitTransport));
  return current!;
}

/** Replaces the page's bridge (tests use a fake transport). */
export function setBridge(next: Bridge): Bridge {
  current = next;
  window.__tavik_event = (handler, record) => next.deliver(handler, record);
  return next;
}

/** A backend command call, as `invoke` makes it; each view's API sends through one, so tests can answer for the backend. */
export type Call = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return bridge().listen(event, handler);
}

/** The text a view shows for a failed command: the message member, or a bare string itself. */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && 'message' in error) {
    const message = (error as { message: unknown }).message;
    if (typeof message === 'string') return message;
  }
  return String(error);
}
