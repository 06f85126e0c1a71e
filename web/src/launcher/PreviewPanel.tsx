// The preview of the selected item: as the pane beside the list, and as the
// large preview over the launcher.

import { forwardRef, useState, type ReactNode } from 'react';
import type { LauncherItemDto } from '../shell/types';
import { useI18n } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel } from '../shell/platform';
import { CloseButton } from './CloseButton';
import { useDispatch, useLauncher, useLauncherRefs } from './context';
import { fittedImageSize } from './geometry';
import {
  fullTime,
  isMonoKind,
  kindLabel,
  previewMeta,
  SECRET_MASK,
  shownText,
  sourceName,
  splitLines,
  displayKind,
  type DisplayKind,
} from './present';
import type { PreviewAction } from './store';

interface Props {
  variant: 'pane' | 'large';
  item: LauncherItemDto;
  kind: DisplayKind;
  closing: boolean;
  position: number;
  count: number;
  W: number;
  H: number;
  onAction(action: PreviewAction): void;
  onClose(): void;
  onReleaseFocus(): void;
}

function Content({ item, kind, variant, W, H, onAnnotate }: {
  item: LauncherItemDto;
  kind: DisplayKind;
  variant: 'pane' | 'large';
  W: number;
  H: number;
  onAnnotate(): void;
}) {
  const { t } = useI18n();
  const [revealed, setRevealed] = useState(false);
  if (item.kind === 'image') {
    return <PreviewImage item={item} variant={variant} W={W} H={H} onAnnotate={onAnnotate} />;
  }
  if (item.kind === 'snippet') {
    const masked = item.isSecret && !revealed;
    return (
      <>
        <div className="preview-title-row">
          <h2 className="preview-title">{shownText(item.title)}</h2>
          {item.isSecret && (
            <button type="button" className="preview-reveal" onClick={() => setRevealed((r) => !r)}>
              {t(revealed ? 'launcher.preview.hide' : 'launcher.preview.reveal')}
            </button>
          )}
        </div>
        <p className="preview-text" data-secret={masked ? 'true' : undefined}>
          {masked ? SECRET_MASK : shownText(item.content)}
        </p>
      </>
    );
  }
  if (item.text.trim() === '') return <p className="preview-text">{t('launcher.format.blankText')}</p>;
  const text = shownText(item.text);
  if (kind === 'json' || kind === 'code') return <pre className="preview-code">{text}</pre>;
  if (kind === 'table') {
    return (
      <table className="preview-table">
        <tbody>
          {splitLines(text).map((line, r) => (
            <tr key={r}>
              {line.split('\t').map((cell, c) => (
                <td key={c}>{cell}</td>
              ))}
            </tr>
          ))}
        </tbody>
      </table>
    );
  }
  return <p className="preview-text">{text}</p>;
}

/**
 * A large image takes a while to decode; it is decoded off the page's thread,
 * and until it can be drawn its thumbnail (already decoded for its list row)
 * stands in for it, stretched to the same size.
 */
function PreviewImage({ item, variant, W, H, onAnnotate }: {
  item: Extract<LauncherItemDto, { kind: 'image' }>;
  variant: 'pane' | 'large';
  W: number;
  H: number;
  onAnnotate(): void;
}) {
  const { t } = useI18n();
  const size = fittedImageSize(variant, item.width, item.height, W, H);
  const src = item.imageUrl || undefined;
  const [decoded, setDecoded] = useState<string | undefined>(undefined);
  const standIn = decoded !== src && item.thumbnailUrl && item.thumbnailUrl !== src;
  const ready = (img: HTMLImageElement) => {
    const done = () => setDecoded(src);
    if (typeof img.decode === 'function') img.decode().then(done, done);
    else done();
  };
  return (
    <div className="preview-image-box">
      <img
        className="preview-image"
        src={src}
        alt={t('launcher.preview.imagePreview')}
        width={size.width}
        height={size.height}
        decoding="async"
        style={{
          width: size.width,
          height: size.height,
          ...(standIn ? { backgroundImage: `url("${item.thumbnailUrl}")`, backgroundSize: '100% 100%' } : {}),
        }}
        draggable={false}
        onLoad={(e) => ready(e.currentTarget)}
        onError={() => setDecoded(src)}
        onDoubleClick={onAnnotate}
      />
    </div>
  );
}

export const PreviewPanel = forwardRef<HTMLDivElement, Props>(function PreviewPanel(props, bodyRef) {
  const { variant, item, kind, closing, position, count, W, H, onAction, onClose, onReleaseFocus } = props;
  const { language, t, platform } = useI18n();
  const large = variant === 'large';
  const action = (name: PreviewAction, keys: string, label: string, extra: { pressed?: boolean; primary?: boolean } = {}): ReactNode => (
    <button
      key={name}
      type="button"
      className="preview-action"
      aria-label={label}
      aria-keyshortcuts={formatAriaShortcut(keys, platform)}
      aria-pressed={extra.pressed}
      data-primary={extra.primary ? 'true' : undefined}
      onClick={() => onAction(name)}
    >
      <kbd className="shortcut-key">{formatKeyLabel(keys, platform)}</kbd>
      <span>{label}</span>
    </button>
  );
  const actions: ReactNode[] = [action('copy', 'Mod+Enter', t('launcher.preview.copy'))];
  if (item.kind === 'text') actions.push(action('pastePlain', 'Shift+Enter', t('launcher.preview.plainText')));
  if (item.kind === 'image') actions.push(action('annotate', 'E', t('launcher.preview.annotate')));
  if (item.kind === 'snippet' && large) actions.push(action('edit', 'E', t('launcher.preview.edit')));
  if (large) {
    actions.push(
      action('togglePin', 'Mod+P', t(item.isPinned ? 'launcher.preview.unpin' : 'launcher.preview.pin'), {
        pressed: item.isPinned,
      }),
    );
    actions.push(action('delete', 'Del', t('launcher.preview.delete')));
  }
  actions.push(action('paste', 'Enter', t('launcher.hints.paste'), { primary: true }));

  return (
    <section
      className="preview-panel"
      data-variant={variant}
      data-kind={kind}
      data-mono={isMonoKind(kind) ? 'true' : undefined}
      data-state={closing ? 'closing' : 'open'}
      aria-hidden={closing ? true : undefined}
      aria-label={t(large ? 'launcher.preview.label' : 'launcher.preview.paneLabel')}
      tabIndex={-1}
      onMouseDown={(e) => {
        if ((e.target as Element).closest?.('button')) e.preventDefault();
      }}
      onMouseUp={() => {
        const selection = window.getSelection();
        if (!selection || selection.toString() === '') onReleaseFocus();
      }}
    >
      <header className="preview-head">
        <span className="preview-head-kind">
          {item.kind === 'snippet' ? t('launcher.kind.snippet') : kindLabel(item, kind, t)}
        </span>
        {item.kind !== 'snippet' && (
          <>
            <span className="preview-head-name">
              {sourceName(item, t('launcher.list.noGroup'), t('launcher.preview.unknownApp'))}
            </span>
            <span className="preview-head-when">{fullTime(item.copiedAt, Date.now(), language)}</span>
          </>
        )}
        <span className="preview-head-meta">{previewMeta(item, language, t)}</span>
        {large && (
          <>
            <span className="preview-head-pos">{`${position} / ${count}`}</span>
            <CloseButton className="preview-close" onClick={onClose} />
          </>
        )}
      </header>
      <div className="preview-body" ref={bodyRef}>
        <div className="preview-content">
          <Content item={item} kind={kind} variant={variant} W={W} H={H} onAnnotate={() => onAction('annotate')} />
        </div>
      </div>
      <footer className="preview-foot">{actions}</footer>
    </section>
  );
});

/** The selected item's preview, as the store has it. */
function SelectedPreview({ variant }: { variant: 'pane' | 'large' }) {
  const dispatch = useDispatch();
  const refs = useLauncherRefs();
  const large = variant === 'large';
  const { item, closing, position, count, W, H } = useLauncher((s) => ({
    item: s.selectedItem,
    closing: large && s.largePreview === 'closing',
    // Only the large preview tells the row's place.
    position: large ? s.selectedIndex + 1 : 0,
    count: large ? s.displayed.length : 0,
    W: s.size.W,
    H: s.size.H,
  }));
  if (!item) return null;
  return (
    <PreviewPanel
      key={item.id}
      ref={large ? refs.largeBody : refs.paneBody}
      variant={variant}
      item={item}
      kind={displayKind(item)}
      closing={closing}
      position={position}
      count={count}
      W={W}
      H={H}
      onAction={(action) => dispatch({ type: 'preview', action })}
      onClose={() => dispatch({ type: 'closePreview' })}
      onReleaseFocus={() => refs.search.current?.focus()}
    />
  );
}

/** The pane beside the list while not pinned: the selected item, or an empty box. */
export function PreviewPane() {
  const shows = useLauncher((s) => (s.shelf ? null : s.selectedItem ? 'item' : 'empty'));
  if (shows === 'empty') return <div className="preview-pane-empty" />;
  return shows === 'item' ? <SelectedPreview variant="pane" /> : null;
}

/** The large preview over the launcher, while it is open or closing. */
export function LargePreview() {
  return <SelectedPreview variant="large" />;
}
