import { useEffect, useRef, useState } from 'react';
import { Lock } from 'lucide-react';
import type { SnippetFormInput } from '../shell/types';
import type { Translate } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel, hasPrimaryModifier, isImeComposing, type Platform } from '../shell/platform';
import { CloseButton } from './CloseButton';

export interface SnippetForm {
  title: string;
  content: string;
  groupName: string;
  isSecret: boolean;
}

export const emptyForm: SnippetForm = { title: '', content: '', groupName: '', isSecret: false };

/** Checks the form; yields the input to send, or the field errors. */
export function validateSnippetForm(
  form: SnippetForm,
): { input: SnippetFormInput } | { errors: { title: string | null; content: string | null } } {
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

interface Props {
  mode: 'create' | 'edit';
  initial: SnippetForm;
  groups: string[];
  t: Translate;
  platform: Platform;
  onCancel(): void;
  onSave(input: SnippetFormInput): Promise<void>;
  onDelete(): Promise<void>;
}

function failureText(error: unknown, fallback: string): string {
  return error instanceof Error ? error.message : fallback;
}

export function SnippetDialog({ mode, initial, groups, t, platform, onCancel, onSave, onDelete }: Props) {
  const [form, setForm] = useState<SnippetForm>(initial);
  const [errors, setErrors] = useState<{ title: string | null; content: string | null }>({ title: null, content: null });
  const [formError, setFormError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [armed, setArmed] = useState(false);
  const titleRef = useRef<HTMLInputElement>(null);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    titleRef.current?.focus();
    return () => {
      live.current = false;
    };
  }, []);

  const edit = (field: 'title' | 'content' | 'groupName', value: string) => {
    setForm((f) => ({ ...f, [field]: value }));
    if (field !== 'groupName') setErrors((e) => ({ ...e, [field]: null }));
    setFormError(null);
  };

  const save = async () => {
    if (busy) return;
    const checked = validateSnippetForm(form);
    if ('errors' in checked) {
      setErrors(checked.errors);
      return;
    }
    setBusy(true);
    setFormError(null);
    try {
      await onSave(checked.input);
    } catch (error) {
      if (live.current) setFormError(failureText(error, t('snippet.error.save')));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const remove = async () => {
    if (busy) return;
    if (!armed) {
      setArmed(true);
      return;
    }
    setBusy(true);
    setFormError(null);
    try {
      await onDelete();
    } catch (error) {
      if (live.current) setFormError(failureText(error, t('snippet.error.delete')));
    } finally {
      if (live.current) {
        setBusy(false);
        setArmed(false);
      }
    }
  };

  const title = t(mode === 'create' ? 'snippet.dialog.create' : 'snippet.dialog.edit');
  const trimmedGroup = form.groupName.trim();

  return (
    <section
      className="snippet-panel"
      role="dialog"
      aria-modal="true"
      aria-label={title}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (isImeComposing(e)) return;
        if (e.key === 'Escape') {
          e.preventDefault();
          onCancel();
        } else if (e.key === 'Enter' && hasPrimaryModifier(e, platform)) {
          e.preventDefault();
          void save();
        }
      }}
    >
      <header className="snippet-panel-head">
        <h2>{title}</h2>
        <kbd aria-hidden="true">Esc</kbd>
        <CloseButton className="snippet-panel-close" t={t} platform={platform} onClick={onCancel} />
      </header>
      <div className="snippet-panel-body">
        <div className="snippet-title-field">
          <input
            ref={titleRef}
            className="snippet-title-input"
            aria-label={t('snippet.field.title')}
            placeholder={t('snippet.placeholder.title')}
            aria-invalid={errors.title ? true : undefined}
            value={form.title}
            onChange={(e) => edit('title', e.target.value)}
          />
          {errors.title && <p className="snippet-error">{t(errors.title)}</p>}
        </div>
        <div className="snippet-body-field">
          <div className="snippet-body-box">
            <textarea
              aria-label={t('snippet.field.body')}
              placeholder={t('snippet.placeholder.body')}
              aria-invalid={errors.content ? true : undefined}
              value={form.content}
              onChange={(e) => edit('content', e.target.value)}
            />
            <span className="snippet-char-count" aria-hidden="true">
              {t('snippet.charCount', { count: form.content.length })}
            </span>
          </div>
          {errors.content && <p className="snippet-error">{t(errors.content)}</p>}
        </div>
        <div className="snippet-meta">
          <div className="snippet-group-field">
            <span className="snippet-meta-label" aria-hidden="true">
              {t('snippet.field.group')}
            </span>
            <div className="snippet-group-row">
              <input
                className="snippet-group-input"
                aria-label={t('snippet.field.group')}
                placeholder={t('snippet.placeholder.group')}
                value={form.groupName}
                onChange={(e) => edit('groupName', e.target.value)}
              />
              {groups.map((name) => {
                const pressed = trimmedGroup === name;
                return (
                  <button
                    key={name}
                    type="button"
                    className="snippet-group-chip"
                    aria-pressed={pressed}
                    onClick={() => edit('groupName', pressed ? '' : name)}
                  >
                    {name}
                  </button>
                );
              })}
            </div>
          </div>
          <button
            type="button"
            className="snippet-secret-switch"
            role="switch"
            aria-checked={form.isSecret}
            aria-label={t('snippet.field.secret')}
            onClick={() => {
              setForm((f) => ({ ...f, isSecret: !f.isSecret }));
              setFormError(null);
            }}
          >
            <span className="snippet-switch-track" aria-hidden="true" />
            <span className="snippet-secret-text">
              <span className="snippet-secret-title">
                <Lock size={13} aria-hidden="true" />
                {t('snippet.field.secret')}
              </span>
              <span className="snippet-secret-help">{t('snippet.field.secretHelp')}</span>
            </span>
          </button>
        </div>
      </div>
      <footer className="snippet-panel-foot">
        {mode === 'edit' && (
          <button
            type="button"
            className="button button-destructive snippet-delete"
            data-armed={armed ? 'true' : undefined}
            disabled={busy}
            onClick={() => void remove()}
            onBlur={() => setArmed(false)}
            onMouseLeave={() => setArmed(false)}
          >
            {t(armed ? 'snippet.deleteConfirm' : 'common.delete')}
          </button>
        )}
        {formError && <p className="snippet-error snippet-form-error">{formError}</p>}
        <span className="snippet-panel-spacer" />
        <button type="button" className="button ghost" disabled={busy} onClick={onCancel}>
          <kbd>Esc</kbd>
          {t('common.cancel')}
        </button>
        <button
          type="button"
          className="button button-primary snippet-save"
          aria-keyshortcuts={formatAriaShortcut('Mod+Enter', platform)}
          disabled={busy}
          onClick={() => void save()}
        >
          {t('common.save')}
          <kbd>{formatKeyLabel('Mod+Enter', platform)}</kbd>
        </button>
      </footer>
    </section>
  );
}
