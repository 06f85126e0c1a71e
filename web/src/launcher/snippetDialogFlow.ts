// The snippet dialog: its state with the rules that change it, and the flows
// that open it, save and delete its snippet. It touches only its own slice of
// the launcher's state, besides the search and the selection it asks of the
// store after a save or a deletion.

import type { ShownText } from '../shell/i18n';
import type { MessageKey } from '../shell/texts';
import type { HistoryKindFilter, LauncherItemDto, LauncherMode, SnippetFormInput } from '../shell/types';
import type { LauncherApi } from './api';
import { emptyForm, suggestGroups, validateSnippetForm, type FieldErrors, type SnippetForm } from './snippetForm';

export type DialogField = 'title' | 'content' | 'groupName';

export interface Dialog {
  mode: 'create' | 'edit';
  /** Tells one opening of the dialog from the next. */
  serial: number;
  form: SnippetForm;
  errors: FieldErrors;
  formError: ShownText | null;
  busy: boolean;
  armed: boolean;
  groups: string[];
}

/** The dialog as it opens: empty to create, the snippet's own fields to edit one. */
export function openedDialog(mode: Dialog['mode'], serial: number, snippet: LauncherItemDto | null): Dialog | null {
  let form = emptyForm;
  if (mode === 'edit') {
    if (!snippet || snippet.kind !== 'snippet') return null;
    form = { title: snippet.title, content: snippet.content, groupName: snippet.groupName ?? '', isSecret: snippet.isSecret ?? false };
  }
  return { mode, serial, form, errors: { title: null, content: null }, formError: null, busy: false, armed: false, groups: [] };
}

/** An edit of one field clears that field's error (the group has none) and the form's. */
export function editedDialog(d: Dialog, field: DialogField, value: string): Dialog {
  return {
    ...d,
    form: { ...d.form, [field]: value },
    errors: field === 'groupName' ? d.errors : { ...d.errors, [field]: null },
    formError: null,
  };
}

export function secretToggled(d: Dialog): Dialog {
  return { ...d, form: { ...d.form, isSecret: !d.form.isSecret }, formError: null };
}

/** The dialog with `patch` when it is still the opening `serial` names; else as it is. */
export function patchedDialog(d: Dialog | null, serial: number, patch: Partial<Dialog>): Dialog | null {
  return d && d.serial === serial ? { ...d, ...patch } : d;
}

function failureText(error: unknown, fallback: MessageKey): ShownText {
  return error instanceof Error ? { text: error.message } : { key: fallback };
}

/** What the dialog's flows need of the launcher's store. */
export interface DialogContext {
  api: LauncherApi;
  alive(): () => boolean;
  dialog(): Dialog | null;
  setDialog(dialog: Dialog | null): void;
  /** The shelf is out: no dialog opens. */
  pinned(): boolean;
  /** The selected item: the snippet an edit or a deletion works on. */
  selected(): LauncherItemDto | null;
  /** The query and filter of the list shown. */
  shown(): { query: string; filter: HistoryKindFilter };
  /** Shows the snippets under the empty query, before the created one is searched for. */
  showSnippets(): void;
  search(mode: LauncherMode, query: string, filter: HistoryKindFilter, reason: 'change' | 'refresh'): Promise<LauncherItemDto[] | null>;
  selectById(items: LauncherItemDto[] | null, mode: LauncherMode, id: string): void;
  closePreview(): void;
  focusSearch(): void;
}

const noop = () => undefined;

export function createSnippetDialog(ctx: DialogContext) {
  const { api } = ctx;
  let serial = 0;

  const patch = (at: number, change: Partial<Dialog>) => {
    const d = ctx.dialog();
    const next = patchedDialog(d, at, change);
    if (next !== d) ctx.setDialog(next);
  };

  function open(mode: Dialog['mode']) {
    if (ctx.pinned()) return;
    const opened = openedDialog(mode, serial + 1, ctx.selected());
    if (!opened) return;
    ctx.closePreview();
    serial += 1;
    ctx.setDialog(opened);
    const live = ctx.alive();
    api.searchItems('snippets', '', 'all').then((answer) => {
      if (!live() || !Array.isArray(answer)) return;
      const groups = suggestGroups((answer as LauncherItemDto[]).map((i) => (i.kind === 'snippet' ? i.groupName : null)));
      const d = ctx.dialog();
      if (d) ctx.setDialog({ ...d, groups });
    }, noop);
  }

  function close() {
    ctx.setDialog(null);
    // At once, so that no key typed while the dialog goes lands on the bare page.
    ctx.focusSearch();
  }

  async function saveSnippet(d: Dialog, input: SnippetFormInput, live: () => boolean) {
    if (d.mode === 'create') {
      const created = await api.createSnippet(input);
      if (!live()) return;
      ctx.showSnippets();
      close();
      const items = await ctx.search('snippets', '', 'all', 'change');
      ctx.selectById(items, 'snippets', created?.id ?? '');
      return;
    }
    const item = ctx.selected();
    if (!item || item.kind !== 'snippet') return;
    await api.updateSnippet(item.id, input);
    if (!live()) return;
    close();
    const { query, filter } = ctx.shown();
    const items = await ctx.search('snippets', query, filter, 'refresh');
    ctx.selectById(items, 'snippets', item.id);
  }

  async function save() {
    const d = ctx.dialog();
    if (!d || d.busy) return;
    const checked = validateSnippetForm(d.form);
    if ('errors' in checked) {
      patch(d.serial, { errors: checked.errors });
      return;
    }
    patch(d.serial, { busy: true, formError: null });
    const live = ctx.alive();
    try {
      await saveSnippet(d, checked.input, live);
    } catch (error) {
      if (live()) patch(d.serial, { formError: failureText(error, 'snippet.error.save') });
    } finally {
      if (live()) patch(d.serial, { busy: false });
    }
  }

  async function deleteSnippet(live: () => boolean) {
    const item = ctx.selected();
    if (!item || item.kind !== 'snippet') return;
    const deleted = await api.deleteSnippet(item.id);
    if (!live()) return;
    close();
    const { query, filter } = ctx.shown();
    if (deleted === true) void ctx.search('snippets', query, filter, 'refresh');
  }

  /** The first press arms the button, the second deletes. */
  async function remove() {
    const d = ctx.dialog();
    if (!d || d.busy) return;
    if (!d.armed) {
      patch(d.serial, { armed: true });
      return;
    }
    patch(d.serial, { busy: true, formError: null });
    const live = ctx.alive();
    try {
      await deleteSnippet(live);
    } catch (error) {
      if (live()) patch(d.serial, { formError: failureText(error, 'snippet.error.delete') });
    } finally {
      if (live()) patch(d.serial, { busy: false, armed: false });
    }
  }

  const edit = (field: DialogField, value: string) => {
    const d = ctx.dialog();
    if (d) ctx.setDialog(editedDialog(d, field, value));
  };
  const toggleSecret = () => {
    const d = ctx.dialog();
    if (d) ctx.setDialog(secretToggled(d));
  };
  const disarm = () => {
    const d = ctx.dialog();
    if (d?.armed) patch(d.serial, { armed: false });
  };

  return { open, close, edit, toggleSecret, save, remove, disarm };
}
