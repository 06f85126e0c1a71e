// One row of the list: its kind, summary and meta, and on the shelf its digit,
// check and removal button. The rows' texts are computed for the list as a
// whole and kept while their inputs stay the same; a row is drawn again only
// when what it shows changes.

import { memo, useMemo, useRef } from 'react';
import { Check, Pin, X } from 'lucide-react';
import type { LanguageCode, LauncherItemDto } from '../shell/types';
import { useI18n, type Translate } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel, withKeyHint } from '../shell/platform';
import { useDispatch } from './context';
import { displayKind, isMonoKind, kindLabel, rowMeta, rowSummary, type DisplayKind, type Summary } from './present';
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

/** What a row shows of its item, computed for the list as a whole. */
interface RowText {
  kind: DisplayKind;
  summary: Summary;
  meta: string;
}

export interface RowProps extends RowText {
  item: LauncherItemDto;
  index: number;
  selected: boolean;
  pinned: boolean;
  pasted: boolean;
  copied: boolean;
}

function sameItem(a: LauncherItemDto, b: LauncherItemDto): boolean {
  if (a === b) return true;
  const ka = Object.keys(a) as (keyof LauncherItemDto)[];
  if (ka.length !== Object.keys(b).length) return false;
  return ka.every((k) => a[k] === b[k]);
}

function sameSummary(a: Summary, b: Summary): boolean {
  return a === b || (a.text === b.text && a.match?.start === b.match?.start && a.match?.end === b.match?.end);
}

// A row is drawn again only when what it shows changes: a new answer redraws
// the rows whose summary, mark or meta changed, not the others.
function sameRow(a: RowProps, b: RowProps): boolean {
  return (
    sameItem(a.item, b.item) &&
    a.index === b.index &&
    a.selected === b.selected &&
    a.pinned === b.pinned &&
    a.pasted === b.pasted &&
    a.copied === b.copied &&
    a.kind === b.kind &&
    a.meta === b.meta &&
    sameSummary(a.summary, b.summary)
  );
}

/** The part of an item its kind and summary are made of. */
function summarySource(item: LauncherItemDto): string {
  if (item.kind === 'text') return item.text;
  if (item.kind === 'snippet') return item.title;
  return `${item.width}x${item.height}`;
}

interface RowTextMemo extends RowText {
  itemKind: LauncherItemDto['kind'];
  source: string;
  query: string;
  language: LanguageCode;
  t: Translate;
}

/** The rows' texts; an item's kind and summary are computed again only when their inputs change. */
export function useRowTexts(items: LauncherItemDto[], query: string): RowText[] {
  const { language, t } = useI18n();
  const memo = useRef(new Map<string, RowTextMemo>());
  return useMemo(() => {
    // One clock value per list, so all rows of one answer agree.
    const now = Date.now();
    const next = new Map<string, RowTextMemo>();
    const texts = items.map((item) => {
      const before = memo.current.get(item.id);
      const source = summarySource(item);
      const sameSource = before !== undefined && before.itemKind === item.kind && before.source === source;
      const kind = sameSource ? before.kind : displayKind(item);
      const summary =
        sameSource && before.query === query && before.language === language && before.t === t
          ? before.summary
          : clipSummary(rowSummary(item, kind, query, language, t));
      const meta = rowMeta(item, kind, now, language);
      next.set(item.id, { kind, summary, meta, itemKind: item.kind, source, query, language, t });
      return { kind, summary, meta };
    });
    memo.current = next;
    return texts;
  }, [items, query, language, t]);
}

const flag = (on: boolean) => (on ? 'true' : undefined);

export const ItemRow = memo(function ItemRow(props: RowProps) {
  const { item, index, selected, pinned, pasted, copied, kind, summary, meta } = props;
  const { t, platform } = useI18n();
  const dispatch = useDispatch();
  const label = kindLabel(item, kind, t);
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
      onClick={(e) => dispatch({ type: 'rowClick', index, detail: e.detail, shift: e.shiftKey })}
      onContextMenu={(e) => {
        e.preventDefault();
        dispatch({ type: 'rowMenu', index, x: e.clientX, y: e.clientY });
      }}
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
              dispatch({ type: 'shelfRemove', id: item.id });
            }}
          >
            <X size={14} aria-hidden="true" />
          </button>
        )}
      </div>
    </div>
  );
}, sameRow);
