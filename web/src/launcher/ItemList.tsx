import { forwardRef, memo, useLayoutEffect, useMemo, useRef, type MouseEvent, type ReactNode } from 'react';
import { Check, Pin, X } from 'lucide-react';
import type { LanguageCode, LauncherItemDto } from '../shell/types';
import type { Translate } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel, withKeyHint, type Platform } from '../shell/platform';
import { displayKind, isMonoKind, kindLabel, rowMeta, rowSummary, type Summary } from './present';
import { KindIcon } from './icons';

/** The longest summary put into the page: long one-line texts stay cheap to draw. */
export const SUMMARY_LIMIT = 400;

export function clipSummary(summary: Summary): Summary {
  if (summary.text.length <= SUMMARY_LIMIT) return summary;
  let end = SUMMARY_LIMIT;
  const c = summary.text.charCodeAt(end - 1);
  if (c >= 0xd800 && c <= 0xdbff) end -= 1;
  const text = `${summary.text.slice(0, end)}…`;
  const match = summary.match && summary.match.end <= end ? summary.match : null;
  return { text, match };
}

export interface RowHandlers {
  click(index: number, event: MouseEvent): void;
  contextMenu(index: number, event: MouseEvent): void;
  remove(id: string): void;
}

interface RowProps {
  item: LauncherItemDto;
  index: number;
  selected: boolean;
  pinned: boolean;
  pasted: boolean;
  copied: boolean;
  query: string;
  language: LanguageCode;
  t: Translate;
  now: number;
  platform: Platform;
  handlers: RowHandlers;
}

function sameItem(a: LauncherItemDto, b: LauncherItemDto): boolean {
  if (a === b) return true;
  const ka = Object.keys(a) as (keyof LauncherItemDto)[];
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => a[k] === b[k]);
}

function sameRow(a: RowProps, b: RowProps): boolean {
  return (
    sameItem(a.item, b.item) &&
    a.index === b.index &&
    a.selected === b.selected &&
    a.pinned === b.pinned &&
    a.pasted === b.pasted &&
    a.copied === b.copied &&
    a.query === b.query &&
    a.t === b.t &&
    a.now === b.now &&
    a.platform === b.platform &&
    a.handlers === b.handlers
  );
}

const flag = (on: boolean) => (on ? 'true' : undefined);

export const ItemRow = memo(function ItemRow(props: RowProps) {
  const { item, index, selected, pinned, pasted, copied, query, language, t, now, platform, handlers } = props;
  const text = item.kind === 'text' ? item.text : '';
  const kind = useMemo(() => displayKind(item), [item.kind, text]);
  const label = kindLabel(item, kind, t);
  const summary = useMemo(
    () => clipSummary(rowSummary(item, kind, query, language, t)),
    // The summary depends on these members only.
    [kind, text, query, language, t, item.kind === 'snippet' ? item.title : '', item.kind === 'image' ? `${item.width}x${item.height}` : ''],
  );
  const meta = useMemo(() => rowMeta(item, kind, now, language), [item, kind, now, language]);
  const shelfNumber = pinned && index < 9 ? index + 1 : null;
  const showCheck = pinned && pasted;
  const ariaLabel = [
    shelfNumber ? t('launcher.row.number', { n: shelfNumber }) : '',
    label,
    summary.text,
    meta,
    showCheck ? t('launcher.row.pasted') : '',
  ]
    .filter((part) => part !== '')
    .join(t('launcher.row.separator'));
  const digitKeys = shelfNumber ? `Ctrl+Alt+${shelfNumber}` : null;

  return (
    <div
      id={`launcher-row-${item.id}`}
      className="item-row"
      role="option"
      aria-selected={selected}
      aria-label={ariaLabel}
      aria-keyshortcuts={digitKeys ? formatAriaShortcut(digitKeys, platform) : undefined}
      data-kind={kind}
      data-mono={flag(isMonoKind(kind))}
      data-selected={flag(selected)}
      data-pasted={flag(showCheck)}
      data-copied={flag(copied)}
      onClick={(e) => handlers.click(index, e)}
      onContextMenu={(e) => handlers.contextMenu(index, e)}
    >
      {selected && <div className="row-highlight" />}
      <div className="item-row-head" data-key-platform={pinned ? platform : undefined}>
        {pinned && (
          <span className="item-row-number" aria-hidden="true">
            {digitKeys && (
              <span
                className="item-row-number-chip"
                data-tooltip={withKeyHint(t('launcher.pin.digitPaste'), formatKeyLabel(digitKeys, platform))}
              >
                {platform === 'mac' ? formatKeyLabel(digitKeys, platform) : String(shelfNumber)}
              </span>
            )}
          </span>
        )}
        <span className="item-row-kind" data-tooltip={label}>
          <KindIcon kind={kind} />
        </span>
        <span className="item-row-summary">
          {item.kind === 'image' ? (
            <>
              <img className="item-row-thumb" src={item.thumbnailUrl || undefined} alt="" draggable={false} />
              <span className="item-row-resolution">{summary.text}</span>
            </>
          ) : (
            <span className="item-row-text" dir="auto">
              {summary.match ? (
                <>
                  {summary.text.slice(0, summary.match.start)}
                  <mark className="item-row-match">{summary.text.slice(summary.match.start, summary.match.end)}</mark>
                  {summary.text.slice(summary.match.end)}
                </>
              ) : (
                summary.text
              )}
            </span>
          )}
        </span>
        <span className="item-row-meta">
          {showCheck ? (
            <Check className="item-row-check" size={14} aria-hidden="true" />
          ) : (
            <>
              {item.isPinned && <Pin className="item-row-pin" size={12} aria-hidden="true" />}
              {meta}
            </>
          )}
        </span>
        {pinned && (
          <button
            type="button"
            className="item-row-remove"
            tabIndex={-1}
            aria-hidden="true"
            data-tooltip={t('launcher.pin.remove')}
            onMouseDown={(e) => e.preventDefault()}
            onClick={(e) => {
              e.stopPropagation();
              handlers.remove(item.id);
            }}
          >
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
    </div>
  );
}, sameRow);

interface ListProps {
  items: LauncherItemDto[];
  selectedIndex: number;
  pinned: boolean;
  pastedIds: ReadonlySet<string>;
  copiedId: string | null;
  query: string;
  language: LanguageCode;
  t: Translate;
  platform: Platform;
  handlers: RowHandlers;
  label: string;
  listKey: string;
  /** Shown in place of the rows when there are none. */
  empty: ReactNode;
}

function cssDuration(name: string, fallback: number): number {
  const raw = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  const value = parseFloat(raw);
  if (!Number.isFinite(value)) return fallback;
  return raw.endsWith('ms') ? value : raw.endsWith('s') ? value * 1000 : value;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

export const ItemList = forwardRef<HTMLDivElement, ListProps>(function ItemList(props, ref) {
  const { items, selectedIndex, pinned, pastedIds, copiedId, query, language, t, platform, handlers, label, listKey, empty } = props;
  // One clock value per list, so all rows of one answer agree.
  const now = useMemo(() => Date.now(), [items]);
  const own = useRef<HTMLDivElement | null>(null);
  const last = useRef<{ key: string; top: number } | null>(null);
  const selectedId = items[selectedIndex]?.id ?? null;

  useLayoutEffect(() => {
    const list = own.current;
    if (!list || selectedId === null) return;
    const row = document.getElementById(`launcher-row-${selectedId}`);
    if (!row) return;
    // Keep the selected row in view.
    const head = row.querySelector<HTMLElement>('.item-row-head') ?? row;
    const box = list.getBoundingClientRect();
    const r = head.getBoundingClientRect();
    if (r.top < box.top) list.scrollTop += r.top - (box.top + 4);
    else if (r.bottom > box.bottom) list.scrollTop += r.bottom - (box.bottom - 4);
    // Let the highlight follow from where it was.
    const highlight = row.querySelector<HTMLElement>('.row-highlight');
    const top = row.offsetTop;
    const previous = last.current;
    last.current = { key: listKey, top };
    if (!highlight || !previous || previous.key !== listKey) return;
    const d = previous.top - top;
    if (d === 0 || Math.abs(d) > 120 || typeof highlight.animate !== 'function' || prefersReducedMotion()) return;
    const easing = getComputedStyle(document.documentElement).getPropertyValue('--ease-enter').trim() || 'ease-out';
    highlight.animate([{ transform: `translateY(${d}px)` }, { transform: 'translateY(0)' }], {
      duration: cssDuration('--dur-follow', 90),
      easing,
    });
  }, [selectedId, listKey, items]);

  return (
    <div
      ref={(el) => {
        own.current = el;
        if (typeof ref === 'function') ref(el);
        else if (ref) ref.current = el;
      }}
      className="item-list"
      data-pinned={flag(pinned)}
      onMouseDown={(e) => e.preventDefault()}
    >
      {items.length === 0 ? (
        empty
      ) : (
        <div id="launcher-item-list" role="listbox" aria-label={label}>
          {items.map((item, index) => (
        <ItemRow
          key={item.id}
          item={item}
          index={index}
          selected={index === selectedIndex}
          pinned={pinned}
          pasted={pastedIds.has(item.id)}
          copied={copiedId === item.id}
          query={query}
          language={language}
          t={t}
          now={now}
          platform={platform}
          handlers={handlers}
        />
          ))}
        </div>
      )}
    </div>
  );
});
