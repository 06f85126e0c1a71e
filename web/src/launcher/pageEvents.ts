// The window's and the document's events, turned into the store's actions.

import { useEffect } from 'react';
import { keepsContextMenu } from '../shell/contextMenu';
import type { LauncherStore } from './store';

const MODIFIER_KEYS = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'Super', 'Hyper', 'OS']);

/** Subscribes the launcher to its window and document for as long as it is mounted. */
export function usePageEvents(store: LauncherStore): void {
  useEffect(() => {
    const { dispatch, getState } = store;
    // After a press that closed the row menu, the click and double click that
    // follow it are swallowed, so that they act on nothing under the pointer.
    let swallowClicks = false;
    // A modifier alone does nothing on the page, and it counts as handled: the
    // web view hands an unhandled key back to the toolkit and passes the next
    // key press to the toolkit instead of the page, so a handed-back key that
    // the toolkit drops (the window hid meanwhile) costs the first key typed
    // at the next showing. The launch hotkey's own modifiers, pressed and
    // released at once, are answered just as the launcher hides.
    const onModifierKey = (e: KeyboardEvent) => {
      if (MODIFIER_KEYS.has(e.key)) e.preventDefault();
    };
    const onBlur = () => dispatch({ type: 'windowBlur' });
    const onFocus = () => dispatch({ type: 'windowFocus' });
    const onResize = () => dispatch({ type: 'resize', W: window.innerWidth, H: window.innerHeight });
    const onVisibility = () => {
      if (document.visibilityState === 'hidden') dispatch({ type: 'pageHidden' });
    };
    const onMouseDown = (e: MouseEvent) => {
      if (e.detail <= 1) swallowClicks = false;
      const target = e.target;
      const s = getState();
      if (s.shelf || !(target instanceof Element)) return;
      if (s.menu) {
        if (!target.closest('.row-context-menu')) {
          e.preventDefault();
          swallowClicks = true;
          dispatch({ type: 'pressOutsideMenu' });
        }
        return;
      }
      if (target.closest('.palette, .preview-panel, .snippet-panel, .row-context-menu')) return;
      e.preventDefault();
      dispatch({ type: 'pressOutside' });
    };
    const swallow = (e: MouseEvent) => {
      if (!swallowClicks) return;
      e.stopPropagation();
      e.preventDefault();
    };
    // A context menu that no one prevented is the web view's own.
    const onContextMenu = (e: MouseEvent) => {
      if (!e.defaultPrevented && keepsContextMenu(e.target)) dispatch({ type: 'nativeMenuOpening' });
    };
    const onWheel = (e: WheelEvent) => {
      if (!getState().menu) return;
      const target = e.target;
      if (target instanceof Element && target.closest('.row-context-menu')) return;
      dispatch({ type: 'wheelOutsideMenu' });
    };
    const listeners: [Window | Document, string, (e: never) => void, AddEventListenerOptions?][] = [
      [window, 'blur', onBlur],
      [window, 'focus', onFocus],
      [window, 'resize', onResize],
      [document, 'visibilitychange', onVisibility],
      [document, 'keydown', onModifierKey, { capture: true }],
      [document, 'keyup', onModifierKey, { capture: true }],
      [document, 'mousedown', onMouseDown],
      [document, 'contextmenu', onContextMenu],
      [document, 'click', swallow, { capture: true }],
      [document, 'dblclick', swallow, { capture: true }],
      [document, 'wheel', onWheel, { passive: true }],
    ];
    for (const [target, name, fn, options] of listeners) target.addEventListener(name, fn as EventListener, options);
    return () => {
      for (const [target, name, fn, options] of listeners) target.removeEventListener(name, fn as EventListener, options);
    };
  }, [store]);
}
