// The palette's header: the search field with its two modes, and the shelf's
// controls beside them.

import { useEffect } from 'react';
import { Search } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import type { LauncherMode } from '../shell/types';
import { useDispatch, useLauncher, useLauncherRefs } from './context';
import { menuEntries } from './menu';
import { noFocus, PinButton, ShelfCloseButton, ShelfGrip, shelfHeaderPress } from './ShelfControls';
import { menuItem, type LauncherState } from './store';

/** The field's combobox links: to the active menu entry, else to the selected row. */
function comboboxLinks(s: LauncherState) {
  const item = menuItem(s);
  const entry = s.menu && item ? menuEntries(item)[s.menu.active] : undefined;
  const activeEntry = entry ? `row-menu-${entry.action}` : undefined;
  return {
    controls: activeEntry ? 'row-context-menu' : s.displayed.length > 0 ? 'launcher-item-list' : undefined,
    active: activeEntry ?? (s.selectedItem ? `launcher-row-${s.selectedItem.id}` : undefined),
  };
}

function SearchField() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  const { search } = useLauncherRefs();
  const { query, mode, pinned } = useLauncher((s) => ({ query: s.query, mode: s.mode, pinned: s.shelf !== null }));
  const links = useLauncher(comboboxLinks);

  // A space about to be typed is noted, so that Shift+Space can undo it when an
  // input method lets it through.
  useEffect(() => {
    const input = search.current;
    if (!input) return;
    const onBeforeInput = (e: Event) => dispatch({ type: 'beforeInput', data: (e as InputEvent).data ?? null, value: input.value });
    input.addEventListener('beforeinput', onBeforeInput);
    return () => input.removeEventListener('beforeinput', onBeforeInput);
  }, [dispatch, search]);

  return (
    <label className="search-bar">
      <Search size={18} aria-hidden="true" />
      <input
        ref={search}
        type="search"
        role="combobox"
        aria-label={t('launcher.search.label')}
        placeholder={t(mode === 'history' ? 'launcher.search.placeholder.history' : 'launcher.search.placeholder.snippets')}
        spellCheck={false}
        autoComplete="off"
        aria-autocomplete="list"
        aria-expanded="true"
        aria-controls={links.controls}
        aria-activedescendant={links.active}
        value={query}
        onChange={(e) => dispatch({ type: 'query', query: e.target.value })}
        onKeyDown={(e) => {
          if (e.key === 'Tab') {
            e.preventDefault();
            dispatch({ type: 'otherMode' });
          }
        }}
        onMouseDown={(e) => {
          if (!pinned || document.hasFocus()) return;
          e.preventDefault();
          dispatch({ type: 'activateShelf' });
        }}
      />
    </label>
  );
}

const MODES: { mode: LauncherMode; label: 'launcher.mode.history' | 'launcher.mode.snippets' }[] = [
  { mode: 'history', label: 'launcher.mode.history' },
  { mode: 'snippets', label: 'launcher.mode.snippets' },
];

function ModeTabs() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  const current = useLauncher((s) => s.mode);
  return (
    <nav className="mode-tabs" aria-label={t('launcher.nav.mode')}>
      {MODES.map(({ mode, label }) => (
        <button
          key={mode}
          type="button"
          className="mode-tab"
          data-active={current === mode ? 'true' : 'false'}
          aria-pressed={current === mode}
          onMouseDown={noFocus}
          onClick={() => dispatch({ type: 'mode', mode })}
        >
          {t(label)}
        </button>
      ))}
    </nav>
  );
}

export function SearchBar() {
  const dispatch = useDispatch();
  const pinned = useLauncher((s) => s.shelf !== null);
  return (
    <div className="panel-header" data-draggable={pinned ? 'true' : undefined} onMouseDown={(e) => shelfHeaderPress(e, pinned, dispatch)}>
      {pinned && <ShelfGrip />}
      <SearchField />
      <ModeTabs />
      <PinButton />
      {pinned && <ShelfCloseButton />}
    </div>
  );
}
