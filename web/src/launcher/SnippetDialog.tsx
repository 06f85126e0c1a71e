// The dialog in which a snippet is written, edited or deleted; its state is
// the store's.

import { useEffect, useRef } from 'react';
import { Lock } from 'lucide-react';
import { shownText, useI18n } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel, hasPrimaryModifier, isImeComposing } from '../shell/platform';
import { CloseButton } from './CloseButton';
import { useDispatch, useLauncher } from './context';
import type { Dialog } from './snippetDialogFlow';

export function SnippetDialog() {
  const dialog = useLauncher((s) => s.dialog);
  return dialog ? <DialogPanel dialog={dialog} /> : null;
}

function DialogPanel({ dialog }: { dialog: Dialog }) {
  const { t, platform } = useI18n();
  const dispatch = useDispatch();
  const { mode, form, errors, formError, busy, armed, groups } = dialog;
  const titleRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    titleRef.current?.focus();
  }, []);
  const edit = (field: 'title' | 'content' | 'groupName', value: string) => dispatch({ type: 'dialogEdit', field, value });
  const cancel = () => dispatch({ type: 'dialogCancel' });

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
          cancel();
        } else if (e.key === 'Enter' && hasPrimaryModifier(e, platform)) {
          e.preventDefault();
          dispatch({ type: 'dialogSave' });
        }
      }}
    >
      <header className="snippet-panel-head">
        <h2>{title}</h2>
        <kbd aria-hidden="true">Esc</kbd>
        <CloseButton className="snippet-panel-close" onClick={cancel} />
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
            onClick={() => dispatch({ type: 'dialogSecret' })}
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
            onClick={() => dispatch({ type: 'dialogDelete' })}
            onBlur={() => dispatch({ type: 'dialogDisarm' })}
            onMouseLeave={() => dispatch({ type: 'dialogDisarm' })}
          >
            {t(armed ? 'snippet.deleteConfirm' : 'common.delete')}
          </button>
        )}
        {formError && <p className="snippet-error snippet-form-error">{shownText(formError, t)}</p>}
        <span className="snippet-panel-spacer" />
        <button type="button" className="button ghost" disabled={busy} onClick={cancel}>
          <kbd>Esc</kbd>
          {t('common.cancel')}
        </button>
        <button
          type="button"
          className="button button-primary snippet-save"
          aria-keyshortcuts={formatAriaShortcut('Mod+Enter', platform)}
          disabled={busy}
          onClick={() => dispatch({ type: 'dialogSave' })}
        >
          {t('common.save')}
          <kbd>{formatKeyLabel('Mod+Enter', platform)}</kbd>
        </button>
      </footer>
    </section>
  );
}
