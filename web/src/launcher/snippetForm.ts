// The snippet form's own rules: what an empty form holds, what a save sends
// and which group names the dialog offers.

import type { MessageKey } from '../shell/texts';
import type { SnippetFormInput } from '../shell/types';

export interface SnippetForm {
  title: string;
  content: string;
  groupName: string;
  isSecret: boolean;
}

export interface FieldErrors {
  title: MessageKey | null;
  content: MessageKey | null;
}

export const emptyForm: SnippetForm = { title: '', content: '', groupName: '', isSecret: false };

/** Checks the form; yields the input to send, or the field errors. */
export function validateSnippetForm(form: SnippetForm): { input: SnippetFormInput } | { errors: FieldErrors } {
  const title = form.title.trim();
  const content = form.content.trim();
  const group = form.groupName.trim();
  if (!title || !content) {
    return {
      errors: {
        title: title ? null : 'snippet.error.titleRequired',
        content: content ? null : 'snippet.error.contentRequired',
      },
    };
  }
  const input: SnippetFormInput = { title, content, isSecret: form.isSecret };
  if (group) input.groupName = group;
  return { input };
}

/** The group names to offer: the most used first, ties by name, at most 8. */
export function suggestGroups(groupNames: (string | null | undefined)[]): string[] {
  const counts = new Map<string, number>();
  for (const raw of groupNames) {
    const name = (raw ?? '').trim();
    if (name) counts.set(name, (counts.get(name) ?? 0) + 1);
  }
  return [...counts.entries()]
    .sort((a, b) => b[1] - a[1] || a[0].localeCompare(b[0]))
    .slice(0, 8)
    .map(([name]) => name);
}
