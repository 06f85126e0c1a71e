// The list's following of its selection: the selected row kept in view, and
// its highlight sliding from the row it left, within one showing of the list.

import { useLayoutEffect, useRef, type RefObject } from 'react';
import type { LauncherItemDto } from '../shell/types';
import { listKey, type LauncherStore } from './store';

function cssDuration(name: string, fallback: number): number {
  const raw = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  const value = parseFloat(raw);
  if (!Number.isFinite(value)) return fallback;
  return raw.endsWith('ms') ? value : raw.endsWith('s') ? value * 1000 : value;
}

function prefersReducedMotion(): boolean {
  return typeof window.matchMedia === 'function' && window.matchMedia('(prefers-reduced-motion: reduce)').matches;
}

/** Keeps the selected row of the list `own` holds in view and lets its highlight follow from where it was. */
export function useFollowSelection(
  own: RefObject<HTMLDivElement | null>,
  selectedId: string | null,
  items: LauncherItemDto[],
  store: LauncherStore,
): void {
  const last = useRef<{ key: string; top: number } | null>(null);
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
    // Let the highlight follow from where it was, within one showing of the list.
    const key = listKey(store.getState());
    const highlight = row.querySelector<HTMLElement>('.row-highlight');
    const top = row.offsetTop;
    const previous = last.current;
    last.current = { key, top };
    if (!highlight || !previous || previous.key !== key) return;
    const d = previous.top - top;
    if (d === 0 || Math.abs(d) > 120 || typeof highlight.animate !== 'function' || prefersReducedMotion()) return;
    const easing = getComputedStyle(document.documentElement).getPropertyValue('--ease-enter').trim() || 'ease-out';
    highlight.animate([{ transform: `translateY(${d}px)` }, { transform: 'translateY(0)' }], {
      duration: cssDuration('--dur-follow', 90),
      easing,
    });
  }, [selectedId, items, store]);
}
