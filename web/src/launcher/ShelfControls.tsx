// The controls the pinned shelf adds to the launcher: the grip and the drag by
// the header, the pin toggle, the close button and the new-copies button.

import type { MouseEvent as ReactMouseEvent } from 'react';
import { GripVertical, Pin, X } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { formatAriaShortcut, formatKeyLabel, withKeyHint } from '../shell/platform';
import { useDispatch, useLauncher } from './context';
import type { LauncherAction } from './store';

export const noFocus = (e: ReactMouseEvent) => e.preventDefault();

/** A primary press on the shelf's header, not on one of its controls, moves the shelf window. */
export function shelfHeaderPress(e: ReactMouseEvent, pinned: boolean, dispatch: (action: LauncherAction) => void) {
  if (!pinned || e.button !== 0) return;
  const target = e.target as Element;
  if (target.closest?.(".search-bar, button, input, a, [role='tab']")) return;
  e.preventDefault();
  dispatch({ type: 'shelfDrag' });
}

export function ShelfGrip() {
  const { t } = useI18n();
  return (
    <span className="panel-grip" data-tooltip={t('launcher.pin.move')}>
      <GripVertical size={16} aria-hidden="true" />
    </span>
  );
}

export function PinButton() {
  const { t, platform } = useI18n();
  const dispatch = useDispatch();
  const pinned = useLauncher((s) => s.shelf !== null);
  return (
    <button
      type="button"
      className="icon-button panel-pin"
      aria-label={t('launcher.pin.action')}
      aria-pressed={pinned}
      aria-keyshortcuts={formatAriaShortcut('Mod+D', platform)}
      data-tooltip={withKeyHint(t('launcher.pin.action'), formatKeyLabel('Mod+D', platform))}
      onMouseDown={noFocus}
      onClick={() => dispatch({ type: 'askPinned', pinned: !pinned })}
    >
      <Pin size={16} aria-hidden="true" />
    </button>
  );
}

export function ShelfCloseButton() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  return (
    <button
      type="button"
      className="icon-button panel-close"
      aria-label={t('launcher.pin.close')}
      data-tooltip={t('launcher.pin.close')}
      onMouseDown={noFocus}
      onClick={() => dispatch({ type: 'askPinned', pinned: false })}
    >
      <X size={16} aria-hidden="true" />
    </button>
  );
}

/** Shown while pinned in history mode with copies the shelf lacks. */
export function NewCopiesButton() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  const count = useLauncher((s) => (s.shelf && s.mode === 'history' ? s.shelf.newCopies : 0));
  if (count <= 0) return null;
  return (
    <button type="button" className="subbar-new-copies" onMouseDown={noFocus} onClick={() => dispatch({ type: 'addNewCopies' })}>
      {t('launcher.pin.newCopies', { n: count })}
    </button>
  );
}
