import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, fireEvent } from '@testing-library/react';
import { FakeBackend, imageItem, snippetItem, textItem } from '../testing/fakeBackend';
import { renderLauncher, settle } from '../testing/render';
import type { LauncherItemDto } from '../shell/types';

type Launcher = Awaited<ReturnType<typeof renderLauncher>>;

afterEach(() => {
  vi.useRealTimers();
});

const texts = (n: number) => Array.from({ length: n }, (_, i) => textItem(`item ${i + 1}`, { id: `t${i + 1}` }));

function press(target: Element, combo: string, extra: Record<string, unknown> = {}) {
  const parts = combo.split('+');
  const k = parts.pop()!;
  fireEvent.keyDown(target, {
    key: k === 'Space' ? ' ' : k,
    code: /^[1-9]$/.test(k) ? `Digit${k}` : k === 'Space' ? 'Space' : k,
    ctrlKey: parts.includes('Ctrl'),
    altKey: parts.includes('Alt'),
    shiftKey: parts.includes('Shift'),
    metaKey: parts.includes('Meta'),
    ...extra,
  });
}

async function type(input: HTMLInputElement, value: string) {
  fireEvent.change(input, { target: { value } });
  await settle();
}

describe('search', () => {
  it('sends one search per keystroke and shows the answer to the last', async () => {
    const l = await renderLauncher({ history: [textItem('abc'), textItem('abd'), textItem('xyz')] });
    expect(l.backend.callsOf('search_items')).toEqual([{ mode: 'history', query: '', kindFilter: 'all' }]);
    for (const q of ['a', 'ab', 'abc']) fireEvent.change(l.search(), { target: { value: q } });
    await settle();
    expect(l.backend.callsOf('search_items').map((a) => a.query)).toEqual(['', 'a', 'ab', 'abc']);
    expect(l.rowTexts()).toEqual(['abc']);
    expect(l.view.container.querySelector('.item-row-match')?.textContent).toBe('abc');
  });

  it('marks the matches of the query its rows answer, not of one still being searched', async () => {
    const l = await renderLauncher({ history: [textItem('abc'), textItem('xyz')] });
    await type(l.search(), 'ab');
    expect(l.view.container.querySelector('.item-row-match')?.textContent).toBe('ab');
    l.backend.on('search_items', () => new Promise(() => undefined));
    await type(l.search(), 'abc');
    expect(l.search().value).toBe('abc');
    expect(l.view.container.querySelector('.item-row-match')?.textContent).toBe('ab');
  });

  const empties: { name: string; state?: object; setup?: (l: Awaited<ReturnType<typeof renderLauncher>>) => Promise<void>; title: string; hint?: string }[] = [
    { name: 'empty history', title: 'Nothing copied yet. Copied text and images appear here' },
    {
      name: 'query of spaces and a letter, as typed',
      setup: (l) => type(l.search(), ' a '),
      title: 'No history matches " a "',
      hint: 'Press Tab to search snippets',
    },
    {
      name: 'blank query counts as none',
      setup: (l) => type(l.search(), '   '),
      title: 'Nothing copied yet. Copied text and images appear here',
    },
    {
      name: 'image filter',
      setup: async (l) => {
        fireEvent.click(l.view.getByText('Images'));
        await settle();
      },
      title: 'No images in history',
    },
    {
      name: 'text filter',
      setup: async (l) => {
        fireEvent.click(l.view.getAllByText('Text')[0]);
        await settle();
      },
      title: 'No text in history',
    },
    {
      name: 'snippets',
      setup: async (l) => {
        press(l.search(), 'Tab');
        await settle();
      },
      title: 'No snippets yet. Add one with +',
    },
    {
      name: 'snippets with a query',
      setup: async (l) => {
        press(l.search(), 'Tab');
        await settle();
        await type(l.search(), 'zz');
      },
      title: 'No snippets match "zz"',
      hint: 'Press Tab to search history',
    },
  ];
  it.each(empties)('empty state: $name', async ({ setup, title, hint }) => {
    const l = await renderLauncher();
    await setup?.(l);
    const empty = l.view.container.querySelector('.launcher-empty')!;
    expect(empty.getAttribute('role')).toBe('status');
    expect(empty.querySelector('strong')?.textContent).toBe(title);
    expect(empty.querySelector('span')?.textContent ?? undefined).toBe(hint);
    expect(l.view.container.querySelector('#launcher-item-list')).toBeNull();
  });

  it('resets the filter on a mode change and searches snippets with "all"', async () => {
    const l = await renderLauncher();
    fireEvent.click(l.view.getByText('Images'));
    await settle();
    await type(l.search(), 'q');
    press(l.search(), 'Tab');
    await settle();
    expect(l.backend.callsOf('search_items').at(-1)).toEqual({ mode: 'snippets', query: '', kindFilter: 'all' });
    expect(l.search().value).toBe('');
    expect(l.search().placeholder).toBe('Search snippets');
  });

  it('searches again on its own list event only', async () => {
    const l = await renderLauncher({ history: texts(2) });
    press(l.search(), 'Tab');
    await settle();
    const before = l.backend.callsOf('search_items').length;
    await l.emit('history_updated');
    expect(l.backend.callsOf('search_items')).toHaveLength(before);
    await l.emit('snippets_updated');
    expect(l.backend.callsOf('search_items')).toHaveLength(before + 1);
    press(l.search(), 'Tab');
    await settle();
    expect(l.backend.callsOf('search_items').at(-1)).toEqual({ mode: 'history', query: '', kindFilter: 'all' });
  });

  it('while waiting for its next show, searches nothing on list events and enters with a fresh list', async () => {
    const l = await renderLauncher({ history: texts(2) });
    const palette = () => l.view.container.querySelector('.palette');
    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    expect(palette()?.getAttribute('data-enter')).toBe('pending');
    const before = l.backend.callsOf('search_items').length;
    l.backend.history = texts(3);
    await l.emit('history_updated');
    await l.emit('history_updated');
    expect(l.backend.callsOf('search_items')).toHaveLength(before);
    expect(l.rowTexts()).toEqual(['item 1', 'item 2']);

    await l.emit('show-launcher-requested', { trigger: 'Hotkey', argv: [], cwd: '' });
    await settle();
    expect(l.backend.callsOf('search_items')).toHaveLength(before + 1);
    expect(palette()?.getAttribute('data-enter')).toBe('shown');
    expect(l.rowTexts()).toEqual(['item 1', 'item 2', 'item 3']);

    // Nothing changed since that answer: hiding puts it in place for the next
    // show, which draws it at once.
    await type(l.search(), 'item 2');
    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    expect(l.search().value).toBe('');
    expect(l.rowTexts()).toEqual(['item 1', 'item 2', 'item 3']);
    const searched = l.backend.callsOf('search_items').length;
    await l.emit('show-launcher-requested', { trigger: 'Hotkey', argv: [], cwd: '' });
    expect(palette()?.getAttribute('data-enter')).toBe('shown');
    expect(l.rowTexts()).toEqual(['item 1', 'item 2', 'item 3']);
    expect(l.backend.callsOf('search_items')).toHaveLength(searched);
  });

  it('searches a list that changed while hidden when the window gains focus', async () => {
    const l = await renderLauncher({ history: texts(1) });
    press(l.search(), 'Tab');
    await settle();
    await l.emit('history_updated');
    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    expect(l.view.container.querySelector('.mode-tab[data-active="true"]')?.textContent).toBe('Snippets');
    const before = l.backend.callsOf('search_items').length;
    await l.emit('snippets_updated');
    expect(l.backend.callsOf('search_items')).toHaveLength(before);
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await settle();
    expect(l.backend.callsOf('search_items')).toHaveLength(before + 1);
    expect(l.backend.callsOf('search_items').at(-1)).toEqual({ mode: 'snippets', query: '', kindFilter: 'all' });
  });

  it('keeps the results when a search fails and counts rows', async () => {
    const l = await renderLauncher({ history: texts(1) });
    expect(l.view.container.querySelector('.subbar-count')?.textContent).toBe('1 item');
    l.backend.fail('search_items');
    await type(l.search(), 'x');
    expect(l.rowTexts()).toEqual(['item 1']);
    l.backend.on('search_items', () => []);
    await type(l.search(), 'y');
    expect(l.view.container.querySelector('.subbar-count')?.textContent).toBe('0 items');
  });

  it('moves the selection to the last row when the list shrinks', async () => {
    const backend = new FakeBackend({ history: texts(5) });
    const l = await renderLauncher(backend);
    for (let i = 0; i < 4; i++) press(l.search(), 'ArrowDown');
    await settle();
    expect(l.selectedRow()?.id).toBe('launcher-row-t5');
    backend.history.splice(3, 2);
    await l.emit('history_updated');
    expect(l.selectedRow()?.id).toBe('launcher-row-t3');
  });

  it('shows every datum as text, never as markup', async () => {
    const l = await renderLauncher({
      history: [textItem('<img src=x onerror=alert(1)><b>bold</b>', { sourceApp: '<i>app</i>' })],
    });
    expect(l.view.container.querySelector('b, i, .item-row img, .preview-panel img')).toBeNull();
    expect(l.rowTexts()).toEqual(['<img src=x onerror=alert(1)><b>bold</b>']);
    expect(l.view.container.querySelector('.preview-text')?.textContent).toBe('<img src=x onerror=alert(1)><b>bold</b>');
  });

  it('keeps a long one-line text out of the page beyond its summary', async () => {
    const long = 'x'.repeat(100_000);
    const l = await renderLauncher({ history: [textItem('short'), textItem(long)] });
    const row = l.rows()[1];
    expect(row.textContent!.length).toBeLessThan(1000);
    expect(row.getAttribute('aria-label')!.length).toBeLessThan(1000);
  });
});

describe('keyboard and actions', () => {
  it('arrows and Enter paste the selected item, stopping at the ends', async () => {
    const l = await renderLauncher({ history: texts(3) });
    press(l.search(), 'ArrowUp');
    press(l.search(), 'ArrowDown');
    press(l.search(), 'ArrowDown');
    press(l.search(), 'ArrowDown');
    await settle();
    press(l.search(), 'Enter');
    press(l.search(), 'Shift+Enter');
    await settle();
    expect(l.backend.callsOf('paste_item')).toEqual([
      { mode: 'history', id: 't3', paste: true, asPlainText: false },
      { mode: 'history', id: 't3', paste: true, asPlainText: true },
    ]);
    expect(l.search().getAttribute('aria-activedescendant')).toBe('launcher-row-t3');
  });

  it('does nothing on Enter with an empty list', async () => {
    const l = await renderLauncher();
    press(l.search(), 'Enter');
    await settle();
    expect(l.backend.callsOf('paste_item')).toEqual([]);
  });

  it('copies at once in the view and sends the copy 450 ms later, before a following paste', async () => {
    vi.useFakeTimers();
    const l = await renderLauncher({ history: texts(2) });
    press(l.search(), 'Ctrl+Enter');
    await settle();
    expect(l.view.container.querySelector('.copy-toast-title')?.textContent).toBe('Copied');
    expect(l.view.container.querySelector('.copy-toast-hint')?.textContent).toBe('Paste with Ctrl+V');
    expect(l.rows()[0].dataset.copied).toBe('true');
    expect(l.backend.callsOf('paste_item')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(449));
    expect(l.backend.callsOf('paste_item')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(l.backend.callsOf('paste_item')).toEqual([{ mode: 'history', id: 't1', paste: false, asPlainText: false }]);

    press(l.search(), 'Ctrl+Shift+Enter');
    press(l.search(), 'ArrowDown');
    await settle();
    press(l.search(), 'Enter');
    await settle();
    expect(l.backend.callsOf('paste_item').slice(1)).toEqual([
      { mode: 'history', id: 't1', paste: false, asPlainText: true },
      { mode: 'history', id: 't2', paste: true, asPlainText: false },
    ]);
    await act(() => vi.advanceTimersByTimeAsync(2500));
    expect(l.view.container.querySelector('.copy-toast')).toBeNull();
  });

  it.each([
    {
      name: "the search field's editing menu (the web view's own)",
      open: (l: Launcher) => fireEvent.contextMenu(l.search()),
      kept: true,
    },
    {
      name: "the row menu (drawn by the page)",
      open: (l: Launcher) => fireEvent.contextMenu(l.rows()[0], { clientX: 5, clientY: 5 }),
      kept: false,
    },
  ])('a window blur while $name opens: the palette stays shown only for the web view menu', async ({ open, kept }) => {
    const l = await renderLauncher({ history: texts(2) });
    const enter = () => l.view.container.querySelector('.palette')?.getAttribute('data-enter');
    // Shown: a blur, then the focus of the next showing.
    act(() => {
      window.dispatchEvent(new Event('blur'));
      window.dispatchEvent(new Event('focus'));
    });
    expect(enter()).toBe('shown');
    act(() => {
      open(l);
      window.dispatchEvent(new Event('blur'));
    });
    await settle();
    expect(enter()).toBe(kept ? 'shown' : 'pending');
    // The menu closed and gave the window its keyboard back: a later blur is a real one.
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    await settle();
    expect(enter()).toBe('pending');
  });

  it('answers a modifier pressed or let go alone as handled, and leaves every other key to the page', async () => {
    // The web view hands an unhandled key back to the toolkit and then skips
    // the next key press: the launch hotkey's own modifiers must not be unhandled.
    const l = await renderLauncher({ history: texts(2) });
    const handled = (type: 'keyDown' | 'keyUp', init: KeyboardEventInit) => !fireEvent[type](l.search(), init);
    const cases: [KeyboardEventInit, boolean][] = [
      [{ key: 'Shift', shiftKey: true }, true],
      [{ key: 'Meta', metaKey: true }, true],
      [{ key: 'Super' }, true],
      [{ key: 'Control', ctrlKey: true }, true],
      [{ key: 'Alt', altKey: true }, true],
      [{ key: 'q' }, false],
      [{ key: 'Q', shiftKey: true }, false],
    ];
    for (const [init, expected] of cases) {
      expect([init.key, handled('keyDown', init), handled('keyUp', init)]).toEqual([init.key, expected, expected]);
    }
  });

  it('runs a pending copy and clears the toast when the window loses focus', async () => {
    vi.useFakeTimers();
    const l = await renderLauncher({ history: texts(1) });
    press(l.search(), 'Ctrl+Enter');
    await settle();
    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    await settle();
    expect(l.backend.callsOf('paste_item')).toHaveLength(1);
    expect(l.view.container.querySelector('.copy-toast')).toBeNull();
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-enter')).toBe('pending');
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-enter')).toBe('shown');
  });

  it('clears the copied toast when the deferred copy fails', async () => {
    vi.useFakeTimers();
    const l = await renderLauncher(new FakeBackend({ history: texts(1) }).fail('paste_item'));
    press(l.search(), 'Ctrl+Enter');
    await settle();
    expect(l.view.container.querySelector('.copy-toast')).not.toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(450));
    expect(l.view.container.querySelector('.copy-toast')).toBeNull();
  });

  it('leaves Mod+C to the page when text outside the field is selected', async () => {
    const l = await renderLauncher({ history: texts(1) });
    const text = l.view.container.querySelector('.preview-text')!;
    const range = document.createRange();
    range.selectNodeContents(text);
    window.getSelection()!.removeAllRanges();
    window.getSelection()!.addRange(range);
    const notPrevented = fireEvent.keyDown(text, { key: 'c', ctrlKey: true });
    expect(notPrevented).toBe(true);
    window.getSelection()!.removeAllRanges();
  });

  it('types e into a text row and annotates an image row', async () => {
    const l = await renderLauncher({ history: [textItem('t', { id: 'a' }), imageItem({ id: 'img' })] });
    expect(fireEvent.keyDown(l.search(), { key: 'e' })).toBe(true);
    press(l.search(), 'ArrowDown');
    await settle();
    expect(fireEvent.keyDown(l.search(), { key: 'e' })).toBe(false);
    press(l.search(), 'Ctrl+s');
    await settle();
    expect(l.backend.callsOf('open_annotate_window')).toEqual([{ id: 'img' }, { id: 'img', action: 'save' }]);
  });

  it('deletes at once with Delete and leaves Backspace to the field', async () => {
    const l = await renderLauncher({ history: texts(3) });
    press(l.search(), 'ArrowDown');
    await settle();
    expect(fireEvent.keyDown(l.search(), { key: 'Backspace' })).toBe(true);
    press(l.search(), 'Delete');
    await settle();
    expect(l.backend.callsOf('delete_item')).toEqual([{ mode: 'history', id: 't2' }]);
    expect(l.rowTexts()).toEqual(['item 1', 'item 3']);
    expect(l.selectedRow()?.id).toBe('launcher-row-t3');
  });

  it('toggles an item pin and keeps it selected', async () => {
    const l = await renderLauncher({ history: texts(3) });
    press(l.search(), 'ArrowDown');
    press(l.search(), 'ArrowDown');
    await settle();
    press(l.search(), 'Ctrl+p');
    await settle();
    expect(l.backend.callsOf('set_item_pinned')).toEqual([{ mode: 'history', id: 't3', pinned: true }]);
    expect(l.rowTexts()[0]).toBe('item 3');
    expect(l.selectedRow()?.id).toBe('launcher-row-t3');
    expect(l.selectedRow()?.querySelector('.item-row-pin')).not.toBeNull();
  });

  it('moves the kind filter with Mod+arrows and stops at the ends', async () => {
    const l = await renderLauncher();
    for (let i = 0; i < 3; i++) press(l.search(), 'Ctrl+ArrowRight');
    await settle();
    expect(l.backend.callsOf('search_items').map((a) => a.kindFilter)).toEqual(['all', 'text', 'image']);
    expect(l.view.getByText('Images').getAttribute('data-active')).toBe('true');
  });

  it('pastes once on a double click and as plain text with Shift', async () => {
    const l = await renderLauncher({ history: texts(2) });
    const row = l.rows()[1];
    fireEvent.click(row, { detail: 1 });
    fireEvent.click(row, { detail: 2, shiftKey: true });
    fireEvent.click(l.rows()[0], { detail: 1, shiftKey: true });
    await settle();
    expect(l.backend.callsOf('paste_item')).toEqual([
      { mode: 'history', id: 't2', paste: true, asPlainText: false },
      { mode: 'history', id: 't1', paste: true, asPlainText: true },
    ]);
  });

  it('escape hides, or closes the large preview first', async () => {
    vi.useFakeTimers();
    const l = await renderLauncher({ history: texts(2) });
    press(l.search(), 'Shift+Space');
    await settle();
    const large = () => l.view.container.querySelector('.preview-panel[data-variant="large"]');
    expect(large()?.getAttribute('data-state')).toBe('open');
    expect(large()?.querySelector('.preview-head-pos')?.textContent).toBe('1 / 2');
    press(l.search(), 'Escape');
    await settle();
    expect(large()?.getAttribute('data-state')).toBe('closing');
    await act(() => vi.advanceTimersByTimeAsync(80));
    expect(large()).toBeNull();
    expect(l.backend.callsOf('hide_launcher')).toEqual([]);
    press(l.search(), 'Escape');
    await settle();
    expect(l.backend.callsOf('hide_launcher')).toEqual([{}]);
  });

  it('undoes a space an input method let through on Shift+Space', async () => {
    const l = await renderLauncher({ history: [textItem('alpha'), textItem('beta')] });
    await type(l.search(), 'a');
    l.search().dispatchEvent(new InputEvent('beforeinput', { data: ' ', inputType: 'insertText', bubbles: true }));
    await type(l.search(), 'a ');
    press(l.search(), 'Shift+Space', { keyCode: 229 });
    await settle();
    expect(l.search().value).toBe('a');
    expect(l.view.container.querySelector('.preview-panel[data-variant="large"]')).not.toBeNull();
    expect(l.backend.callsOf('search_items').at(-1)?.query).toBe('a');
  });

  it('closes the large preview and starts over on a show request', async () => {
    const l = await renderLauncher({ history: texts(3) });
    await type(l.search(), 'item');
    press(l.search(), 'ArrowDown');
    press(l.search(), 'Shift+Space');
    await settle();
    await l.emit('show-launcher-requested', { trigger: 'Hotkey', argv: [], cwd: '' });
    expect(l.view.container.querySelector('.preview-panel[data-variant="large"]')).toBeNull();
    expect(l.search().value).toBe('');
    expect(l.selectedRow()?.id).toBe('launcher-row-t1');
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-enter')).toBe('shown');
  });

  it('a press on the transparent area closes the preview first, then hides', async () => {
    vi.useFakeTimers();
    const l = await renderLauncher({ history: texts(1) });
    press(l.search(), 'Shift+Space');
    await settle();
    const root = l.view.container.querySelector('.launcher-root')!;
    fireEvent.mouseDown(root);
    await act(() => vi.advanceTimersByTimeAsync(100));
    expect(l.view.container.querySelector('.preview-panel[data-variant="large"]')).toBeNull();
    expect(l.backend.callsOf('hide_launcher')).toEqual([]);
    fireEvent.mouseDown(root);
    await settle();
    expect(l.backend.callsOf('hide_launcher')).toEqual([{}]);
    fireEvent.mouseDown(l.view.container.querySelector('.palette')!);
    await settle();
    expect(l.backend.callsOf('hide_launcher')).toHaveLength(1);
  });
});

describe('row menu', () => {
  it('opens at the pointer, wraps with Up and runs the active entry', async () => {
    const l = await renderLauncher({ history: texts(2) });
    fireEvent.contextMenu(l.rows()[1], { clientX: 50, clientY: 60 });
    await settle();
    const menu = () => l.view.container.querySelector('#row-context-menu');
    expect(menu()?.getAttribute('role')).toBe('menu');
    expect([...menu()!.querySelectorAll('.row-menu-item')].map((e) => e.id)).toEqual([
      'row-menu-paste',
      'row-menu-pastePlain',
      'row-menu-copy',
      'row-menu-expand',
      'row-menu-togglePin',
      'row-menu-delete',
    ]);
    expect(menu()!.querySelectorAll('.row-menu-separator')).toHaveLength(2);
    expect(l.selectedRow()?.id).toBe('launcher-row-t2');
    expect(l.search().getAttribute('aria-controls')).toBe('row-context-menu');
    press(l.search(), 'ArrowUp');
    await settle();
    expect(l.view.container.querySelector('.row-menu-item[data-active="true"]')?.id).toBe('row-menu-delete');
    expect(l.search().getAttribute('aria-activedescendant')).toBe('row-menu-delete');
    press(l.search(), 'Enter');
    await settle();
    expect(menu()).toBeNull();
    expect(l.backend.callsOf('delete_item')).toEqual([{ mode: 'history', id: 't2' }]);
    expect(l.backend.callsOf('paste_item')).toEqual([]);
  });

  it('closes on a press outside and swallows the click that follows', async () => {
    const l = await renderLauncher({ history: texts(2) });
    fireEvent.contextMenu(l.rows()[0], { clientX: 50, clientY: 60 });
    await settle();
    fireEvent.mouseDown(l.rows()[1], { detail: 1 });
    fireEvent.click(l.rows()[1], { detail: 1 });
    await settle();
    expect(l.view.container.querySelector('#row-context-menu')).toBeNull();
    expect(l.backend.callsOf('paste_item')).toEqual([]);
    expect(l.backend.callsOf('hide_launcher')).toEqual([]);
    fireEvent.mouseDown(l.rows()[1], { detail: 1 });
    fireEvent.click(l.rows()[1], { detail: 1 });
    await settle();
    expect(l.backend.callsOf('paste_item')).toHaveLength(1);
  });

  it('gives the keyboard back to the search field when it, the large preview or the snippet dialog closes', async () => {
    const q = (l: Awaited<ReturnType<typeof renderLauncher>>, selector: string) =>
      l.view.container.querySelector<HTMLElement>(selector);
    const cases: {
      name: string;
      open: (l: Awaited<ReturnType<typeof renderLauncher>>) => void;
      inside: string;
      close: (l: Awaited<ReturnType<typeof renderLauncher>>, at: HTMLElement) => void;
    }[] = [
      {
        name: 'the row menu, with Escape',
        open: (l) => fireEvent.contextMenu(l.rows()[0], { clientX: 5, clientY: 5 }),
        inside: '#row-menu-copy',
        close: (_, at) => press(at, 'Escape'),
      },
      {
        name: 'the row menu, with Tab',
        open: (l) => fireEvent.contextMenu(l.rows()[0], { clientX: 5, clientY: 5 }),
        inside: '#row-menu-copy',
        close: (_, at) => press(at, 'Tab'),
      },
      {
        name: 'the large preview, with Escape',
        open: (l) => press(l.search(), 'Shift+Space'),
        inside: '.preview-panel[data-variant="large"] .preview-close',
        close: (_, at) => press(at, 'Escape'),
      },
      {
        name: 'the large preview, with its close button',
        open: (l) => press(l.search(), 'Shift+Space'),
        inside: '.preview-panel[data-variant="large"] .preview-close',
        close: (_, at) => fireEvent.click(at),
      },
    ];
    for (const c of cases) {
      const l = await renderLauncher({ history: texts(2) });
      c.open(l);
      await settle();
      const at = q(l, c.inside)!;
      expect(at, c.name).not.toBeNull();
      at.focus();
      c.close(l, at);
      await settle();
      await act(() => new Promise((ok) => setTimeout(ok, 120)));
      expect(q(l, c.inside), c.name).toBeNull();
      expect(document.activeElement, c.name).toBe(l.search());
      l.view.unmount();
    }
  });

  it('closes with Escape and on a change of query', async () => {
    const l = await renderLauncher({ history: texts(2) });
    fireEvent.contextMenu(l.rows()[0], { clientX: 5, clientY: 5 });
    await settle();
    press(l.search(), 'Escape');
    await settle();
    expect(l.view.container.querySelector('#row-context-menu')).toBeNull();
    expect(l.backend.callsOf('hide_launcher')).toEqual([]);
    fireEvent.contextMenu(l.rows()[0], { clientX: 5, clientY: 5 });
    await settle();
    await type(l.search(), 'item');
    expect(l.view.container.querySelector('#row-context-menu')).toBeNull();
  });
});

describe('notices', () => {
  it('shows the permission notice only for a true answer to the latest ask', async () => {
    const backend = new FakeBackend({ permissionNeeded: true });
    const l = await renderLauncher(backend);
    expect(l.view.queryByText('Allow tavik in System Settings to paste automatically')).not.toBeNull();
    backend.fail('paste_permission_needed');
    act(() => {
      window.dispatchEvent(new Event('focus'));
    });
    await settle();
    expect(l.view.queryByText('Allow tavik in System Settings to paste automatically')).toBeNull();
    backend.fail('open_accessibility_settings', 'could not open accessibility settings');
  });

  it('shows the recovery notice as text until it is closed', async () => {
    const l = await renderLauncher({
      recoveryNotice: { kind: 'database_recovered', message: 'The database was <b>damaged</b>', quarantinedPaths: [] },
    });
    expect(l.view.container.querySelector('.recovery-notice-message')?.textContent).toBe('The database was <b>damaged</b>');
    fireEvent.click(l.view.getByLabelText('Close'));
    expect(l.view.container.querySelector('.recovery-notice')).toBeNull();
    expect(l.backend.callsOf('get_recovery_notice')).toHaveLength(1);
  });
});

describe('preview', () => {
  it('masks a secret snippet until shown, and again after moving away and back', async () => {
    const l = await renderLauncher({
      snippets: [snippetItem('Password', 'hunter2', { id: 's1', isSecret: true }), snippetItem('Other', 'x', { id: 's2' })],
    });
    press(l.search(), 'Tab');
    await settle();
    const text = () => l.view.container.querySelector('.preview-text')!;
    expect(text().textContent).toBe('••••••');
    expect(text().getAttribute('data-secret')).toBe('true');
    expect(l.view.container.textContent).not.toContain('hunter2');
    fireEvent.click(l.view.getByText('Show'));
    expect(text().textContent).toBe('hunter2');
    press(l.search(), 'ArrowDown');
    press(l.search(), 'ArrowUp');
    await settle();
    expect(text().textContent).toBe('••••••');
  });

  it('shows direction controls as marks in the row, the pane, the large preview and the shelf alike', async () => {
    const CONTROLS = /[\u202A-\u202E\u2066-\u2069]/;
    const cases: { name: string; item: LauncherItemDto; shown: string }[] = [
      {
        name: 'a file name',
        item: textItem('invoice_\u202Efdp.exe', { sourceApp: 'org.example.\u202Etxt' }),
        shown: 'invoice_\uFFFDfdp.exe',
      },
      {
        name: 'a table',
        item: textItem('a\u2067b\tc\nd\te\u2069', { sourceApp: 'org.example.Sheet' }),
        shown: 'a\uFFFDb',
      },
      {
        name: 'code',
        item: textItem('const a = "\u202Bx";\nconst b = 2;\nreturn a;'),
        shown: 'const a = "\uFFFDx";',
      },
      {
        name: 'a snippet',
        item: snippetItem('pay\u202Elap', 'body \u2066x\u2069', { groupName: 'g\u202D1' }),
        shown: 'pay\uFFFDlap',
      },
    ];
    for (const c of cases) {
      const l = await renderLauncher(
        c.item.kind === 'snippet' ? { snippets: [c.item] } : { history: [c.item] },
      );
      if (c.item.kind === 'snippet') {
        press(l.search(), 'Tab');
        await settle();
      }
      const drawn = () => l.view.container;
      const seen = (where: string) => {
        const text = drawn().textContent ?? '';
        expect(text, `${c.name}: ${where}`).not.toMatch(CONTROLS);
        expect(text, `${c.name}: ${where}`).toContain(c.shown);
        for (const el of drawn().querySelectorAll('[aria-label]')) {
          expect(el.getAttribute('aria-label'), `${c.name}: ${where}`).not.toMatch(CONTROLS);
        }
      };
      expect(drawn().querySelector('.preview-panel[data-variant="pane"]')).not.toBeNull();
      seen('list and pane');
      press(l.search(), 'Shift+Space');
      await settle();
      expect(drawn().querySelector('.preview-panel[data-variant="large"]')).not.toBeNull();
      seen('large preview');
      press(l.search(), 'Escape');
      await settle();
      press(l.search(), 'Ctrl+d');
      await settle();
      expect(drawn().querySelector('.palette')?.getAttribute('data-pinned')).toBe('true');
      seen('shelf');
      l.view.unmount();
    }
  });

  it('draws an image row and its fitted preview, and annotates on a double click', async () => {
    const l = await renderLauncher({
      history: [
        imageItem({
          id: 'img',
          width: 4000,
          height: 3000,
          byteSize: 1_572_864,
          thumbnailUrl: 'asset://localhost/%2Fdata%2Fthumb.webp',
          imageUrl: 'asset://localhost/%2Fdata%2Fimage.png',
          sourceApp: 'org.gimp.GIMP',
        }),
      ],
    });
    const row = l.rows()[0];
    expect(row.dataset.kind).toBe('image');
    expect(row.querySelector('.item-row-thumb')?.getAttribute('src')).toBe('asset://localhost/%2Fdata%2Fthumb.webp');
    expect(row.querySelector('.item-row-resolution')?.textContent).toBe('4000×3000');
    const pane = l.view.container.querySelector('.preview-panel[data-variant="pane"]')!;
    expect(pane.querySelector('.preview-head-meta')?.textContent).toBe('4000×3000 · 1.5 MB');
    expect(pane.querySelector('.preview-head-name')?.textContent).toBe('GIMP');
    const img = pane.querySelector<HTMLImageElement>('.preview-image')!;
    const s = Math.min(1, 472 / 4000, 348 / 3000);
    expect([img.width, img.height]).toEqual([Math.floor(4000 * s), Math.floor(3000 * s)]);
    expect(img.getAttribute('alt')).toBe('Image preview');
    // Until the picture can be drawn, its thumbnail stands in for it.
    expect(img.getAttribute('decoding')).toBe('async');
    expect(img.style.backgroundImage).toContain('asset://localhost/%2Fdata%2Fthumb.webp');
    fireEvent.load(img);
    await settle();
    expect(img.style.backgroundImage).toBe('');
    fireEvent.doubleClick(img);
    await settle();
    expect(l.backend.callsOf('open_annotate_window')).toEqual([{ id: 'img' }]);
  });

  it('draws the head and the actions of a text item', async () => {
    const now = Date.now();
    const l = await renderLauncher({
      history: [textItem('a\tb\nc\td', { sourceApp: 'org.gnome.TextEditor', copiedAt: now, hasRichText: true })],
    });
    const pane = l.view.container.querySelector('.preview-panel[data-variant="pane"]')!;
    expect(pane.getAttribute('data-kind')).toBe('table');
    expect(pane.querySelector('.preview-head-name')?.textContent).toBe('TextEditor');
    expect(pane.querySelector('.preview-head-meta')?.textContent).toBe('2 lines · 7 chars · Rich text');
    expect(pane.querySelectorAll('.preview-table tr')).toHaveLength(2);
    expect([...pane.querySelectorAll('.preview-action')].map((b) => b.getAttribute('aria-label'))).toEqual([
      'Copy',
      'Plain text',
      'Paste',
    ]);
    expect(pane.querySelector('[data-primary="true"] .shortcut-key')?.textContent).toBe('Enter');
  });
});

describe('pinned shelf', () => {
  async function pinnedWith(items: LauncherItemDto[], platform: 'mac' | 'other' = 'mac') {
    const l = await renderLauncher({ history: items }, { platform });
    press(l.search(), platform === 'mac' ? 'Meta+d' : 'Ctrl+d');
    await settle();
    return l;
  }

  it('numbers rows 1 to 9 and pastes by digit', async () => {
    const l = await pinnedWith(texts(12));
    expect(l.backend.callsOf('set_launcher_pinned')).toEqual([{ pinned: true }]);
    const chips = l.rows().map((r) => r.querySelector('.item-row-number-chip')?.textContent ?? null);
    expect(chips).toEqual(['⌃⌥1', '⌃⌥2', '⌃⌥3', '⌃⌥4', '⌃⌥5', '⌃⌥6', '⌃⌥7', '⌃⌥8', '⌃⌥9', null, null, null]);
    expect(l.rows()[0].getAttribute('aria-keyshortcuts')).toBe('Control+Alt+1');
    expect(l.rows()[0].getAttribute('aria-label')).toMatch(/^No\. 1, Text, item 1, /);
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-pinned')).toBe('true');
    expect(l.view.container.querySelector('.preview-panel')).toBeNull();
    await l.emit('shelf-digit-pressed', { digit: 3 });
    expect(l.backend.callsOf('paste_pinned_item')).toEqual([{ mode: 'history', id: 't3', asPlainText: false, source: 'hotkey' }]);
    expect(l.rows()[2].dataset.pasted).toBe('true');
    expect(l.rows()[2].getAttribute('aria-label')).toMatch(/, Pasted$/);
    await l.emit('launcher-pinned-changed', { pinned: true });
    expect(l.rows()[2].dataset.pasted).toBe('true');
    expect(l.rows()).toHaveLength(12);
  });

  it('shows bare digits on other platforms and ignores digits past the list', async () => {
    const l = await pinnedWith(texts(5), 'other');
    expect(l.rows()[0].querySelector('.item-row-number-chip')?.textContent).toBe('1');
    await l.emit('shelf-digit-pressed', { digit: 9 });
    await l.emit('shelf-digit-pressed', { digit: '2' });
    expect(l.backend.callsOf('paste_pinned_item')).toEqual([]);
    press(l.search(), 'Ctrl+Alt+2');
    await settle();
    expect(l.backend.callsOf('paste_pinned_item')).toEqual([{ mode: 'history', id: 't2', asPlainText: false, source: 'hotkey' }]);
    fireEvent.click(l.rows()[3], { detail: 1, shiftKey: true });
    await settle();
    expect(l.backend.callsOf('paste_pinned_item').at(-1)).toEqual({ mode: 'history', id: 't4', asPlainText: true, source: 'click' });
  });

  it('counts new copies, ignoring removed rows, and adds them on request', async () => {
    const backend = new FakeBackend({ history: texts(3) });
    const l = await renderLauncher(backend);
    press(l.search(), 'Ctrl+d');
    await settle();
    fireEvent.click(l.rows()[1].querySelector('.item-row-remove')!);
    await settle();
    expect(l.rowTexts()).toEqual(['item 1', 'item 3']);
    expect(backend.callsOf('paste_pinned_item')).toEqual([]);
    act(() => {
      backend.copy('fresh');
    });
    await settle();
    expect(l.rowTexts()).toEqual(['item 1', 'item 3']);
    const button = () => l.view.container.querySelector('.subbar-new-copies');
    expect(button()?.textContent).toBe('1 new copy · Add');
    fireEvent.click(button()!);
    await settle();
    expect(l.rowTexts()).toEqual(['fresh', 'item 1', 'item 3']);
    expect(button()).toBeNull();
  });

  it('pastes as a copy-only toast when the backend could not paste', async () => {
    const l = await pinnedWith(texts(2));
    l.backend.pinnedPasteOutcome = 'copiedOnly';
    fireEvent.click(l.rows()[0], { detail: 1 });
    await settle();
    expect(l.view.container.querySelector('.copy-toast')?.getAttribute('data-kind')).toBe('pasteFailed');
    expect(l.view.container.querySelector('.copy-toast-title')?.textContent).toBe("Couldn't paste, so it was only copied");
  });

  it('is not reset by the loss of focus that comes with its beginning, before the next render', async () => {
    const l = await renderLauncher({ history: texts(3) });
    // The backend hands the keyboard back to the target as it pins: the
    // window's blur can arrive right behind the event, before React renders.
    act(() => {
      l.backend.setPinned(true);
      window.dispatchEvent(new Event('blur'));
    });
    await settle();
    const palette = l.view.container.querySelector('.palette');
    expect(palette?.getAttribute('data-pinned')).toBe('true');
    expect(palette?.getAttribute('data-enter')).not.toBe('pending');
  });

  it('stays unpinned when pinning fails', async () => {
    const backend = new FakeBackend({ history: texts(2), launcherVisible: false });
    const l = await renderLauncher(backend);
    press(l.search(), 'Ctrl+d');
    await settle();
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-pinned')).toBeNull();
    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-enter')).toBe('pending');
  });

  it('is not reset by an unpinning that follows a show request, but is reset by one alone', async () => {
    const l = await pinnedWith(texts(2), 'other');
    act(() => {
      window.dispatchEvent(new Event('blur'));
    });
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-enter')).toBeNull();
    await l.emit('show-launcher-requested', { trigger: 'Hotkey', argv: [], cwd: '' });
    act(() => l.backend.setPinned(false));
    await settle();
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-pinned')).toBeNull();
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-enter')).toBe('shown');
    act(() => l.backend.setPinned(true));
    await settle();
    act(() => l.backend.setPinned(false));
    await settle();
    expect(l.view.container.querySelector('.palette')?.getAttribute('data-enter')).toBe('pending');
  });

  it('drags the shelf by its header but not by its controls, and activates for typing', async () => {
    const l = await pinnedWith(texts(2), 'other');
    const header = l.view.container.querySelector('.panel-header')!;
    expect(header.getAttribute('data-draggable')).toBe('true');
    fireEvent.mouseDown(l.view.container.querySelector('.mode-tab')!, { button: 0 });
    fireEvent.mouseDown(header, { button: 2 });
    expect(fireEvent.mouseDown(header, { button: 0 })).toBe(false);
    fireEvent.mouseDown(l.view.container.querySelector('.panel-grip')!, { button: 0 });
    await settle();
    expect(l.backend.callsOf('begin_launcher_shelf_drag')).toEqual([{}, {}]);
    const hasFocus = vi.spyOn(document, 'hasFocus').mockReturnValue(false);
    expect(fireEvent.mouseDown(l.search(), { button: 0 })).toBe(false);
    await settle();
    expect(l.backend.callsOf('activate_pinned_launcher')).toEqual([{}]);
    expect(l.backend.callsOf('begin_launcher_shelf_drag')).toHaveLength(2);
    hasFocus.mockRestore();
  });

  it('escape releases the shelf and Delete only removes the row from it', async () => {
    const l = await pinnedWith(texts(2), 'other');
    press(l.search(), 'Delete');
    press(l.search(), 'Escape');
    await settle();
    expect(l.backend.callsOf('delete_item')).toEqual([]);
    expect(l.backend.callsOf('release_pinned_launcher')).toEqual([{}]);
    expect(l.rowTexts()).toEqual(['item 2']);
    expect(l.view.container.querySelector('.panel-footer-status')?.textContent).toBe('Pinned · Click to paste');
  });
});

describe('snippet dialog', () => {
  async function openCreate(state = {}) {
    const l = await renderLauncher(state);
    press(l.search(), 'Tab');
    await settle();
    fireEvent.click(l.view.container.querySelector('#launcher-add-snippet')!);
    await settle();
    const dialog = () => l.view.container.querySelector<HTMLElement>('.snippet-panel');
    const field = (sel: string) => dialog()!.querySelector<HTMLInputElement>(sel)!;
    return { ...l, dialog, field };
  }

  it.each(['create', 'edit'] as const)(
    'gives the keyboard back to the search field after a save (%s), even when the next frame comes before the render',
    async (mode) => {
      const d = await openCreate({ snippets: [snippetItem('One', 'first', { id: 's1' })] });
      if (mode === 'edit') {
        fireEvent.click(d.dialog()!.querySelector('.snippet-panel-close')!);
        await settle();
        press(d.search(), 'Shift+Space');
        await settle();
        press(d.search(), 'e');
        await settle();
      }
      fireEvent.change(d.field('.snippet-title-input'), { target: { value: 'Title' } });
      fireEvent.change(d.field('textarea'), { target: { value: 'Body' } });
      // The save button takes the focus with the click, then leaves the page with the dialog.
      d.dialog()!.querySelector<HTMLElement>('.snippet-save')!.focus();
      vi.stubGlobal('requestAnimationFrame', (fn: FrameRequestCallback) => {
        fn(0);
        return 0;
      });
      try {
        fireEvent.click(d.dialog()!.querySelector('.snippet-save')!);
        await settle();
      } finally {
        vi.unstubAllGlobals();
      }
      expect(d.dialog()).toBeNull();
      expect(document.activeElement).toBe(d.search());
    },
  );

  it('validates trimmed fields and sends nothing while a field is blank', async () => {
    const d = await openCreate();
    expect(document.activeElement).toBe(d.field('.snippet-title-input'));
    fireEvent.change(d.field('.snippet-title-input'), { target: { value: '  ' } });
    press(d.field('.snippet-title-input'), 'Ctrl+Enter');
    await settle();
    expect([...d.dialog()!.querySelectorAll('.snippet-error')].map((e) => e.textContent)).toEqual([
      'Enter a title',
      'Enter body text',
    ]);
    expect(d.field('.snippet-title-input').getAttribute('aria-invalid')).toBe('true');
    expect(d.backend.callsOf('create_snippet')).toEqual([]);
    fireEvent.change(d.field('.snippet-title-input'), { target: { value: ' Hi ' } });
    expect(d.dialog()!.querySelectorAll('.snippet-error')).toHaveLength(1);
  });

  it('creates a trimmed snippet without a blank group and selects it', async () => {
    const d = await openCreate({ snippets: [snippetItem('Older', 'o', { id: 'old' })] });
    fireEvent.change(d.field('.snippet-title-input'), { target: { value: ' New ' } });
    fireEvent.change(d.field('textarea'), { target: { value: '\n body \n' } });
    fireEvent.change(d.field('.snippet-group-input'), { target: { value: '   ' } });
    fireEvent.click(d.dialog()!.querySelector('.snippet-secret-switch')!);
    fireEvent.click(d.dialog()!.querySelector('.snippet-save')!);
    await settle();
    await settle();
    expect(d.backend.callsOf('create_snippet')).toEqual([{ input: { title: 'New', content: 'body', isSecret: true } }]);
    expect(d.dialog()).toBeNull();
    expect(d.selectedRow()?.querySelector('.item-row-text')?.textContent).toBe('New');
  });

  it('offers the most used groups, at most eight', async () => {
    const groups = ['A', 'A', 'B', 'B', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I'];
    const d = await openCreate({ snippets: groups.map((g, i) => snippetItem(`s${i}`, 'x', { groupName: ` ${g} ` })) });
    const chips = () => [...d.dialog()!.querySelectorAll('.snippet-group-chip')];
    expect(chips().map((c) => c.textContent)).toEqual(['B', 'A', 'C', 'D', 'E', 'F', 'G', 'H']);
    fireEvent.click(chips()[1]);
    expect(d.field('.snippet-group-input').value).toBe('A');
    expect(chips()[1].getAttribute('aria-pressed')).toBe('true');
    fireEvent.click(chips()[1]);
    expect(d.field('.snippet-group-input').value).toBe('');
  });

  it('counts the body in UTF-16 units and cancels with Escape', async () => {
    const d = await openCreate();
    fireEvent.change(d.field('textarea'), { target: { value: '😀' } });
    expect(d.dialog()!.querySelector('.snippet-char-count')?.textContent).toBe('2 chars');
    press(d.field('textarea'), 'Escape');
    await settle();
    expect(d.dialog()).toBeNull();
    expect(d.backend.callsOf('hide_launcher')).toEqual([]);
  });

  it('edits, needs two clicks to delete and starts over when the pointer leaves', async () => {
    const l = await renderLauncher({ snippets: [snippetItem('One', 'first', { id: 's1', groupName: 'G' })] });
    press(l.search(), 'Tab');
    await settle();
    press(l.search(), 'Shift+Space');
    await settle();
    press(l.search(), 'e');
    await settle();
    const dialog = l.view.container.querySelector<HTMLElement>('.snippet-panel')!;
    expect(dialog.getAttribute('aria-label')).toBe('Edit snippet');
    expect(dialog.querySelector<HTMLInputElement>('.snippet-group-input')!.value).toBe('G');
    const del = () => l.view.container.querySelector<HTMLElement>('.snippet-delete')!;
    fireEvent.click(del());
    expect(del().textContent).toBe('Click again to delete');
    fireEvent.mouseLeave(del());
    expect(del().textContent).toBe('Delete');
    fireEvent.click(del());
    l.backend.fail('delete_snippet', { message: 'sqlite operation failed: busy' });
    fireEvent.click(del());
    await settle();
    expect(l.view.container.querySelector('.snippet-form-error')?.textContent).toBe('Could not delete');
    l.backend.on('delete_snippet', () => true);
    fireEvent.click(del());
    fireEvent.click(del());
    await settle();
    expect(l.view.container.querySelector('.snippet-panel')).toBeNull();
  });

  it('shows the fixed text when saving fails and stays open', async () => {
    const d = await openCreate();
    d.backend.fail('create_snippet', { message: 'snippet title is required' });
    fireEvent.change(d.field('.snippet-title-input'), { target: { value: 'T' } });
    fireEvent.change(d.field('textarea'), { target: { value: 'B' } });
    fireEvent.click(d.dialog()!.querySelector('.snippet-save')!);
    await settle();
    expect(d.dialog()!.querySelector('.snippet-form-error')?.textContent).toBe('Could not save');
  });
});

describe('platforms', () => {
  it.each([
    ['mac', ['↑↓', 'Enter', '⇧Space', '⌘D'], 'Meta+,', 'Settings  ⌘,', '⌘V'],
    ['other', ['↑↓', 'Enter', '⇧Space', 'Ctrl+D'], 'Control+,', 'Settings  Ctrl+,', 'Ctrl+V'],
  ] as const)('footer and shortcut texts on %s', async (platform, keys, aria, tooltip, pasteKey) => {
    vi.useFakeTimers();
    const l = await renderLauncher({ history: texts(1) }, { platform });
    const footer = l.view.container.querySelector('.panel-footer')!;
    expect([...footer.querySelectorAll('.shortcut-key')].map((k) => k.textContent)).toEqual(keys);
    const settings = footer.querySelector('.panel-settings')!;
    expect(settings.getAttribute('aria-keyshortcuts')).toBe(aria);
    expect(settings.getAttribute('data-tooltip')).toBe(tooltip);
    press(l.search(), platform === 'mac' ? 'Meta+Enter' : 'Ctrl+Enter');
    await settle();
    expect(l.view.container.querySelector('.copy-toast-hint')?.textContent).toBe(`Paste with ${pasteKey}`);
    fireEvent.click(settings);
    await settle();
    expect(l.backend.callsOf('open_settings_window')).toEqual([{}]);
  });
});

describe('languages', () => {
  it.each([
    ['ja', '履歴を検索', '3 件', '、'],
    ['zh-Hans', '搜索历史', '3 项', '，'],
    ['en', 'Search history', '3 items', ', '],
  ])('%s', async (language, placeholder, count, separator) => {
    const l = await renderLauncher({ history: texts(3), settings: { language: language as 'en' } });
    await settle();
    expect(l.search().placeholder).toBe(placeholder);
    expect(l.view.container.querySelector('.subbar-count')?.textContent).toBe(count);
    expect(l.rows()[0].getAttribute('aria-label')).toContain(separator);
    expect(document.documentElement.lang).toBe(language);
  });
});
