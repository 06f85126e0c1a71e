import { Fragment, useLayoutEffect, useRef, useState } from 'react';
import type { Translate } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel, type Platform } from '../shell/platform';
import { placeMenu } from './geometry';
import type { MenuEntry } from './menu';

interface Props {
  entries: MenuEntry[];
  x: number;
  y: number;
  active: number;
  W: number;
  H: number;
  t: Translate;
  platform: Platform;
  onPoint(index: number): void;
  onRun(index: number): void;
}

export function RowMenu({ entries, x, y, active, W, H, t, platform, onPoint, onRun }: Props) {
  const ref = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  // Drawn hidden at the pointer first, measured, then placed inside the window.
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const r = el.getBoundingClientRect();
    setPlace(placeMenu(x, y, r.width, r.height, W, H));
  }, [x, y, W, H, entries.length]);

  return (
    <div
      ref={ref}
      id="row-context-menu"
      className="row-context-menu"
      role="menu"
      aria-label={t('launcher.menu.label')}
      style={{
        left: place?.left ?? x,
        top: place?.top ?? y,
        visibility: place ? undefined : 'hidden',
      }}
      onMouseDown={(e) => e.preventDefault()}
      onContextMenu={(e) => e.preventDefault()}
    >
      {entries.map((entry, index) => (
        <Fragment key={entry.action}>
          {entry.separatorBefore && <div className="row-menu-separator" role="separator" />}
          <div
            id={`row-menu-${entry.action}`}
            className="row-menu-item"
            role="menuitem"
            tabIndex={-1}
            aria-label={t(entry.label)}
            aria-keyshortcuts={formatAriaShortcut(entry.keys, platform)}
            data-active={index === active ? 'true' : undefined}
            data-danger={entry.danger ? 'true' : undefined}
            onMouseEnter={() => onPoint(index)}
            onMouseMove={() => index !== active && onPoint(index)}
            onClick={() => onRun(index)}
          >
            <span className="row-menu-label">{t(entry.label)}</span>
            <kbd className="row-menu-key">{formatKeyLabel(entry.keys, platform)}</kbd>
          </div>
        </Fragment>
      ))}
    </div>
  );
}
