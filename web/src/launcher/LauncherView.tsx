// The launcher view: its store, the page around it, and the components that
// draw the store's state.

import { createRef, useEffect, useState, type ReactNode } from 'react';
import { useI18n, WithPlatform } from '../shell/i18n';
import type { Platform } from '../shell/platform';
import type { LauncherItemDto, LauncherMode } from '../shell/types';
import { launcherApi, type LauncherApi } from './api';
import { LauncherProvider, useLauncher, type LauncherRefs } from './context';
import { CopyToast } from './CopyToast';
import { Footer } from './Footer';
import { paletteGeometry, sizeProperties } from './geometry';
import { ItemList } from './ItemList';
import { Notices } from './Notices';
import { usePageEvents } from './pageEvents';
import { LargePreview, PreviewPane } from './PreviewPanel';
import { rootKeyHandlers } from './rootKeys';
import { RowMenu } from './RowMenu';
import { SearchBar } from './SearchBar';
import { SnippetDialog } from './SnippetDialog';
import { createLauncherStore, type LauncherHost } from './store';
import { SubBar } from './SubBar';


export interface LauncherViewProps {
  api?: LauncherApi;
  /** Shown instead of searching; no list events are heard. */
  fixedLists?: Partial<Record<LauncherMode, LauncherItemDto[]>>;
  platform?: Platform;
  /** Loads the annotate view ahead of time; the page's router hands it in. */
  preloadAnnotate?: () => void;
}

const noop = () => undefined;

function nextFrame(fn: () => void): void {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => fn());
  else setTimeout(fn, 0);
}

/** The store's host: the search field and the preview bodies of this page. */
function pageHost(refs: LauncherRefs, preloadAnnotate: () => void): LauncherHost {
  const body = (which: 'pane' | 'large') => (which === 'large' ? refs.largeBody : refs.paneBody).current;
  return {
    focusSearch: () => refs.search.current?.focus(),
    nextFrame,
    scrollPreviewTop(which) {
      const el = body(which);
      if (el) el.scrollTop = 0;
    },
    pagePreview(which, direction) {
      const el = body(which);
      if (!el) return;
      const step = Math.max(180, 0.9 * el.clientHeight);
      el.scrollTop = Math.max(0, el.scrollTop + direction * step);
    },
    focusInPreview: () => Boolean(document.activeElement?.closest?.('.preview-panel')),
    pageHidden: () => document.visibilityState === 'hidden',
    preloadAnnotate,
  };
}

export function LauncherView({ platform, ...props }: LauncherViewProps) {
  return (
    <WithPlatform platform={platform}>
      <Launcher {...props} />
    </WithPlatform>
  );
}

function Launcher({ api = launcherApi, fixedLists, preloadAnnotate = noop }: Omit<LauncherViewProps, 'platform'>) {
  const { language, platform } = useI18n();
  const [{ store, refs }] = useState(() => {
    const refs: LauncherRefs = { search: createRef(), paneBody: createRef(), largeBody: createRef() };
    const store = createLauncherStore({
      api,
      host: pageHost(refs, preloadAnnotate),
      fixedLists,
      size: { W: window.innerWidth, H: window.innerHeight },
      language,
    });
    return { store, refs };
  });

  useEffect(() => store.start(), [store]);
  useEffect(() => store.dispatch({ type: 'language', language }), [store, language]);
  usePageEvents(store);

  const keys = rootKeyHandlers(store, refs, platform);
  return (
    <LauncherProvider store={store} extras={refs}>
      <div className="launcher-root" style={sizeProperties} onKeyDownCapture={keys.onKeyDownCapture} onKeyDown={keys.onKeyDown}>
        <Palette>
          <SearchBar />
          <div className="palette-body">
            <div className="side-panel">
              <Notices />
              <SubBar />
              <ItemList />
              <CopyToast />
              <Footer />
            </div>
            <PreviewPane />
          </div>
          <Scrim />
        </Palette>
        <PreviewSlot />
        <RowMenu />
      </div>
    </LauncherProvider>
  );
}

/** The floating palette, placed from the window's size. */
function Palette({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const { pinned, enter, W, H } = useLauncher((s) => ({ pinned: s.shelf !== null, enter: s.enter, W: s.size.W, H: s.size.H }));
  const geometry = paletteGeometry(W, H, pinned);
  return (
    <main
      className="palette"
      aria-label={t('launcher.shell.label')}
      data-pinned={pinned ? 'true' : undefined}
      data-enter={enter}
      style={{ left: geometry.left, top: geometry.top, height: geometry.height }}
    >
      {children}
    </main>
  );
}

/** Over the palette while the snippet dialog is open: it swallows presses. */
function Scrim() {
  const open = useLauncher((s) => s.dialog !== null);
  return open ? <div className="panel-scrim" onMouseDown={(e) => e.preventDefault()} /> : null;
}

/** The slot over the launcher: the snippet dialog, else the large preview. */
function PreviewSlot() {
  const shows = useLauncher((s) =>
    s.dialog ? 'dialog' : s.largePreview !== 'closed' && s.selectedItem && !s.shelf ? 'preview' : null,
  );
  return (
    <div className="preview-slot">
      {shows === 'dialog' ? <SnippetDialog /> : shows === 'preview' ? <LargePreview /> : null}
    </div>
  );
}

