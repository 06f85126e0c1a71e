// The bar under the header: the kind filter in history mode, the add button in
// snippets mode, the shelf's new copies, and the count of rows.

import { Plus } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { useDispatch, useLauncher } from './context';
import { NewCopiesButton, noFocus } from './ShelfControls';
import { FILTERS } from './store';

function KindFilter() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  const current = useLauncher((s) => s.filter);
  return (
    <div className="history-filter" role="group" aria-label={t('launcher.filter.label')}>
      {FILTERS.map((filter, i) => (
        <span key={filter} className="history-filter-item">
          {i > 0 && <span className="history-filter-dot" aria-hidden="true" />}
          <button
            type="button"
            className="history-filter-option"
            data-active={current === filter ? 'true' : 'false'}
            aria-pressed={current === filter}
            onMouseDown={noFocus}
            onClick={() => dispatch({ type: 'filter', filter })}
          >
            {t(`launcher.filter.${filter}`)}
          </button>
        </span>
      ))}
    </div>
  );
}

function AddSnippetButton() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  return (
    <button
      type="button"
      id="launcher-add-snippet"
      className="subbar-add"
      onMouseDown={noFocus}
      onClick={() => dispatch({ type: 'openDialog', mode: 'create' })}
    >
      <Plus size={14} aria-hidden="true" />
      {t('launcher.action.addSnippet')}
    </button>
  );
}

export function SubBar() {
  const { t } = useI18n();
  const { mode, pinned, count } = useLauncher((s) => ({ mode: s.mode, pinned: s.shelf !== null, count: s.displayed.length }));
  return (
    <div className="panel-subbar">
      {mode === 'history' && <KindFilter />}
      {mode === 'snippets' && !pinned && <AddSnippetButton />}
      <span className="subbar-spacer" />
      {pinned && <NewCopiesButton />}
      <span className="subbar-count">{t(count === 1 ? 'launcher.count.one' : 'launcher.count.other', { count })}</span>
    </div>
  );
}
