// The list of items, one row each, with the selection's highlight; its empty
// state when there are none.

import { useRef } from 'react';
import { useI18n } from '../shell/i18n';
import { useLauncher, useLauncherStore } from './context';
import { useFollowSelection } from './followSelection';
import { ItemRow, useRowTexts } from './ItemRow';
import type { LauncherState } from './store';

const flag = (on: boolean) => (on ? 'true' : undefined);

/** Shown in place of the rows when there are none. */
function EmptyState() {
  const { t } = useI18n();
  const { pinned, query, mode, filter } = useLauncher((s) => ({ pinned: s.shelf !== null, query: s.query, mode: s.mode, filter: s.filter }));
  let title: string;
  let hint: string | null = null;
  if (pinned) title = t('launcher.pin.empty');
  else if (query.trim() !== '' && mode === 'history') {
    title = t('launcher.empty.searchHistory', { q: query });
    hint = t('launcher.empty.searchHistoryHint');
  } else if (query.trim() !== '') {
    title = t('launcher.empty.searchSnippets', { q: query });
    hint = t('launcher.empty.searchSnippetsHint');
  } else if (mode === 'snippets') title = t('launcher.empty.snippets');
  else if (filter === 'image') title = t('launcher.empty.images');
  else if (filter === 'text') title = t('launcher.empty.text');
  else title = t('launcher.empty.history');
  return (
    <div className="launcher-empty" role="status">
      <strong>{title}</strong>
      {hint && <span>{hint}</span>}
    </div>
  );
}

const EMPTY_SET: ReadonlySet<string> = new Set();

function listSlice(s: LauncherState) {
  return {
    items: s.displayed,
    selectedIndex: s.selectedIndex,
    pinned: s.shelf !== null,
    pasted: s.shelf?.pasted ?? EMPTY_SET,
    copiedId: s.toast?.itemId ?? null,
    query: s.marked,
    mode: s.mode,
  };
}

export function ItemList() {
  const { t } = useI18n();
  const store = useLauncherStore();
  const { items, selectedIndex, pinned, pasted, copiedId, query, mode } = useLauncher(listSlice);
  const texts = useRowTexts(items, query);
  const own = useRef<HTMLDivElement | null>(null);
  const selectedId = items[selectedIndex]?.id ?? null;
  useFollowSelection(own, selectedId, items, store);

  const label = t(pinned ? 'launcher.list.shelf' : mode === 'history' ? 'launcher.list.history' : 'launcher.list.snippets');
  return (
    <div ref={own} className="item-list" data-pinned={flag(pinned)} onMouseDown={(e) => e.preventDefault()}>
      {items.length === 0 ? (
        <EmptyState />
      ) : (
        <div id="launcher-item-list" role="listbox" aria-label={label}>
          {items.map((item, index) => (
            <ItemRow
              key={item.id}
              item={item}
              index={index}
              selected={index === selectedIndex}
              pinned={pinned}
              pasted={pasted.has(item.id)}
              copied={copiedId === item.id}
              {...texts[index]}
            />
          ))}
        </div>
      )}
    </div>
  );
}
