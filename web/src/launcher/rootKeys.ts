// The key presses that reach the launcher's root: the row menu's keys first,
// in the capture phase, then the keyboard map. Each decision goes to the store.

import type { KeyboardEvent } from 'react';
import type { Platform } from '../shell/platform';
import type { LauncherRefs } from './context';
import { decideKey, decideMenuKey, type KeyInput } from './keyboard';
import { keyContext, type LauncherStore } from './store';

function keyInput(e: KeyboardEvent): KeyInput {
  return {
    key: e.key,
    code: e.code,
    ctrlKey: e.ctrlKey,
    metaKey: e.metaKey,
    altKey: e.altKey,
    shiftKey: e.shiftKey,
    isComposing: e.nativeEvent.isComposing,
    keyCode: e.keyCode,
  };
}

export function rootKeyHandlers(store: LauncherStore, refs: LauncherRefs, platform: Platform) {
  return {
    onKeyDownCapture(e: KeyboardEvent) {
      if (!store.getState().menu) return;
      const decision = decideMenuKey(keyInput(e));
      if (decision.kind === 'pass') return;
      e.stopPropagation();
      if (decision.preventDefault) e.preventDefault();
      store.dispatch({ type: 'menuKey', action: decision.action });
    },
    onKeyDown(e: KeyboardEvent) {
      const selection = window.getSelection();
      const decision = decideKey(
        keyInput(e),
        {
          ...keyContext(store.getState()),
          inSearchField: e.target === refs.search.current,
          hasTextSelection: Boolean(selection && selection.toString() !== ''),
        },
        platform,
      );
      if (decision?.preventDefault) e.preventDefault();
      // Every key press reaches the store, to end a noted space.
      store.dispatch({ type: 'key', action: decision?.action ?? { type: 'none' }, keyCode: e.keyCode });
    },
  };
}
