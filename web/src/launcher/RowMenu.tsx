// The row menu: the actions for one row, opened at the pointer.

import { Fragment, useLayoutEffect, useRef, useState } from 'react';
import { useI18n } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel } from '../shell/platform';
import { useDispatch, useLauncher } from './context';
import { placeMenu } from './geometry';
import { menuEntries, type MenuEntry } from './menu';
import { menuItem, type LauncherState } from './store';

function menuSlice(s: LauncherState) {
  const item = menuItem(s);
  return {
    open: s.menu !== null && item !== null,
    x: s.menu?.x ?? 0,
    y: s.menu?.y ?? 0,
    active: s.menu?.active ?? 0,
    item,
    W: s.size.W,
    H: s.size.H,
  };
}

export function RowMenu() {
  const { open, x, y, active, item, W, H } = useLauncher(menuSlice);
  if (!open || !item) return null;
  return <MenuAt entries={menuEntries(item)} x={x} y={y} active={active} W={W} H={H} />;
}

function MenuAt({ entries, x, y, active, W, H }: { entries: MenuEntry[]; x: number; y: number; active: number; W: number; H: number }) {
  const { t, platform } = useI18n();
  const dispatch = useDispatch();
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
            onMouseEnter={() => dispatch({ type: 'menuPoint', index })}
            onMouseMove={() => index !== active && dispatch({ type: 'menuPoint', index })}
            onClick={() => dispatch({ type: 'menuRun', index })}
          >
            <span className="row-menu-label">{t(entry.label)}</span>
            <kbd className="row-menu-key">{formatKeyLabel(entry.keys, platform)}</kbd>
          </div>
        </Fragment>
      ))}
    </div>
  );
}
