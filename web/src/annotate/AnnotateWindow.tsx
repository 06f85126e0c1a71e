// The annotate window's view: one history image on a drawing stage, with
// arrows, rectangles, ellipses, mosaics and texts drawn over it, and the
// result exported as PNG (copied, copied and pasted, or saved to a file).
import { createRef, useEffect, useState } from 'react';
import { useI18n, WithPlatform } from '../shell/i18n';
import type { Platform } from '../shell/platform';
import { annotateApi, type AnnotateApi } from './api';
import { Canvas } from './AnnotateStage';
import { AnnotateProvider, useAnnotate, type AnnotateRefs } from './context';
import { renderExportPng } from './renderExport';
import { annotateKey, createAnnotateStore, type AnnotateHost, type AnnotateStore } from './store';
import { Toolbar } from './Toolbar';
import './annotate.css';

/** Resolves once the page has drawn what was changed before the call. */
function nextPaint(): Promise<void> {
  return new Promise((resolve) => {
    if (typeof requestAnimationFrame !== 'function') {
      setTimeout(resolve, 0);
      return;
    }
    requestAnimationFrame(() => setTimeout(resolve, 0));
  });
}

function isField(target: EventTarget | null): boolean {
  return target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement;
}

/** The store's host: the picture, the stage and the text area of this page. */
function pageHost(refs: AnnotateRefs): AnnotateHost {
  return {
    loadPicture(url, done) {
      const picture = new window.Image();
      picture.crossOrigin = 'anonymous';
      picture.onload = () => done(picture);
      picture.onerror = () => done(null);
      picture.src = url;
      return () => {
        picture.onload = null;
        picture.onerror = null;
      };
    },
    nextPaint,
    renderPng: (size, scale, outputScale) => (refs.stage.current ? renderExportPng(refs.stage.current, size, scale, outputScale) : null),
    focusText: () => requestAnimationFrame(() => refs.textarea.current?.focus()),
  };
}

/** The window's own keys, from wherever the keyboard is. */
function useWindowKeys(store: AnnotateStore, platform: Platform) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.defaultPrevented) return;
      const input = { key: e.key, shiftKey: e.shiftKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey, altKey: e.altKey, inField: isField(e.target) };
      const key = annotateKey(store.getState(), input, platform);
      if (key === null) return;
      e.preventDefault();
      if (key !== 'none') store.dispatch({ type: 'key', key });
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [store, platform]);
}

export interface AnnotateViewProps {
  api?: AnnotateApi;
  search?: string;
  platform?: Platform;
}

export function AnnotateView({ platform, ...props }: AnnotateViewProps) {
  return (
    <WithPlatform platform={platform}>
      <Annotate {...props} />
    </WithPlatform>
  );
}

function Annotate({ api = annotateApi, search = window.location.search }: Omit<AnnotateViewProps, 'platform'>) {
  const { platform } = useI18n();
  const [{ store, refs }] = useState(() => {
    const refs: AnnotateRefs = { stage: createRef(), textarea: createRef() };
    return { store: createAnnotateStore({ api, host: pageHost(refs), search }), refs };
  });
  useEffect(() => store.start(), [store]);
  useWindowKeys(store, platform);
  return (
    <AnnotateProvider store={store} extras={refs}>
      <main className="annotate-window" aria-label="Annotate image">
        <Toolbar />
        <Alert />
        <Canvas />
      </main>
    </AnnotateProvider>
  );
}

/** A load or export failure, until the next press on the stage. */
function Alert() {
  const alert = useAnnotate((s) => s.loadError ?? s.exportState.error);
  return alert ? (
    <div className="annotate-alert" role="alert">
      {alert}
    </div>
  ) : null;
}

export default function AnnotateWindow() {
  return <AnnotateView />;
}
