import { describe, expect, it, vi } from 'vitest';
import { Bridge, errorText, setBridge, type Transport } from './bridge';
import { FakeBackend } from '../testing/fakeBackend';

function transportAnswering(answer: unknown): Transport {
  return { post: () => Promise.resolve(answer) };
}

describe('invoke', () => {
  const cases: { name: string; answer: unknown; ok?: unknown; err?: unknown }[] = [
    { name: 'ok result', answer: { ok: [1, 2] }, ok: [1, 2] },
    { name: 'ok null', answer: { ok: null }, ok: null },
    { name: 'error record', answer: { err: { message: 'store is busy' } }, err: { message: 'store is busy' } },
    { name: 'bare string error', answer: { err: 'plugin:x not allowed' }, err: 'plugin:x not allowed' },
    { name: 'no answer at all', answer: undefined, err: 'the shell sent no answer' },
    { name: 'answer without envelope', answer: 42, err: 'the shell sent no answer' },
    { name: 'envelope as JSON text', answer: '{"ok":[{"id":"a","text":"x\\n\\u0001"}]}', ok: [{ id: 'a', text: 'x\n\u0001' }] },
    { name: 'error envelope as JSON text', answer: '{"err":"command nope not found"}', err: 'command nope not found' },
    { name: 'text that is no JSON', answer: '{"ok":', err: 'the shell sent no answer' },
  ];
  it.each(cases)('$name', async ({ answer, ok, err }) => {
    const b = new Bridge(transportAnswering(answer));
    const result = b.invoke('x').then(
      (value) => ({ value }),
      (error) => ({ error }),
    );
    if (err === undefined) expect(await result).toEqual({ value: ok });
    else expect(await result).toEqual({ error: err });
  });

  it('sends the command name and an empty argument object by default', async () => {
    const post = vi.fn().mockResolvedValue({ ok: null });
    await new Bridge({ post }).invoke('hide_launcher');
    expect(post).toHaveBeenCalledWith('hide_launcher', {});
  });

  it('rejects with a string when the transport itself throws', async () => {
    const b = new Bridge({ post: () => Promise.reject(new Error('gone')) });
    await expect(b.invoke('x')).rejects.toBe('gone');
  });
});

describe('events', () => {
  it('routes deliveries by handler, stops after unlisten and tells the shell', async () => {
    const backend = new FakeBackend();
    const b = setBridge(new Bridge(backend));
    const first: unknown[] = [];
    const second: unknown[] = [];
    const stopFirst = await b.listen('history_updated', (r) => first.push(r.payload));
    await b.listen('history_updated', (r) => second.push(r.payload));
    backend.emit('history_updated', { n: 1 });
    stopFirst();
    stopFirst();
    backend.emit('history_updated', { n: 2 });
    expect(first).toEqual([{ n: 1 }]);
    expect(second).toEqual([{ n: 1 }, { n: 2 }]);
    const listens = backend.callsOf('plugin:event|listen');
    expect(listens[0]).toEqual({ event: 'history_updated', target: { kind: 'Any' }, handler: 1 });
    expect(backend.callsOf('plugin:event|unlisten')).toEqual([{ event: 'history_updated', eventId: 1 }]);
  });

  it('drops the local handler when the shell refuses the listen', async () => {
    const backend = new FakeBackend().fail('plugin:event|listen', 'plugin:event|listen not allowed');
    const b = new Bridge(backend);
    await expect(b.listen('x', () => undefined)).rejects.toBe('plugin:event|listen not allowed');
    expect(b.handlerCount).toBe(0);
  });
});

describe('errorText', () => {
  it.each([
    [{ message: 'launcher is not visible' }, 'launcher is not visible'],
    ['could not open accessibility settings', 'could not open accessibility settings'],
    [{ other: 1 }, '[object Object]'],
  ])('%j reads %s', (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});
