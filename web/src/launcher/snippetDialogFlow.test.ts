// @vitest-environment node
// The snippet dialog's flows on their own, against a small stand-in for the store.
import { describe, expect, it } from 'vitest';
import type { LauncherItemDto } from '../shell/types';
import type { LauncherApi } from './api';
import { createSnippetDialog, type Dialog } from './snippetDialogFlow';

const turn = () => new Promise((resolve) => setTimeout(resolve, 0));

function setUp() {
  let dialog: Dialog | null = null;
  const held: { resolve: (v: unknown) => void; reject: (e: unknown) => void }[] = [];
  const hold = () => new Promise((resolve, reject) => held.push({ resolve, reject }));
  const searches: string[] = [];
  const api = {
    searchItems: async () => [],
    createSnippet: hold,
    updateSnippet: hold,
    deleteSnippet: hold,
  } as unknown as LauncherApi;
  const flow = createSnippetDialog({
    api,
    alive: () => () => true,
    dialog: () => dialog,
    setDialog: (d) => {
      dialog = d;
    },
    pinned: () => false,
    selected: () => null,
    shown: () => ({ query: '', filter: 'all' }),
    showSnippets: () => undefined,
    search: async (mode) => {
      searches.push(mode);
      return [] as LauncherItemDto[];
    },
    selectById: () => undefined,
    closePreview: () => undefined,
    focusSearch: () => undefined,
  });
  const fill = () => {
    flow.edit('title', 'Greeting');
    flow.edit('content', 'Hello');
  };
  return { flow, fill, held, searches, dialog: () => dialog };
}

describe('snippet dialog', () => {
  it('applies the end of a save only to the opening that sent it', async () => {
    const s = setUp();
    s.flow.open('create');
    s.fill();
    void s.flow.save();
    expect(s.dialog()?.busy).toBe(true);
    s.flow.close();
    s.flow.open('create');
    s.held[0].reject('disk full');
    await turn();
    expect(s.dialog()).toMatchObject({ serial: 2, busy: false, formError: null, form: { title: '' } });
  });

  it('sends nothing for a form with blank fields, and ignores a second save while one is under way', async () => {
    const s = setUp();
    s.flow.open('create');
    s.flow.edit('title', '  ');
    await s.flow.save();
    expect(s.dialog()?.errors).toEqual({ title: 'snippet.error.titleRequired', content: 'snippet.error.contentRequired' });
    expect(s.held).toHaveLength(0);
    s.fill();
    void s.flow.save();
    void s.flow.save();
    expect(s.held).toHaveLength(1);
    s.held[0].resolve({ id: 'new' });
    await turn();
    expect(s.dialog()).toBeNull();
    expect(s.searches).toEqual(['snippets']);
  });
});
