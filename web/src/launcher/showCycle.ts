// The launcher's show-and-hide cycle: when the palette's entrance plays, what
// it draws at a show request, and what waits while nothing of it can be seen.
// Each rule is a function from the cycle as it is to the cycle after it; the
// store applies them and does what they decide (a search, a timer, a frame).

import type { HistoryKindFilter, LauncherItemDto, LauncherMode } from '../shell/types';

export interface ShowCycle {
  /** The palette's entrance has yet to play: it plays at the next showing. */
  entrancePending: boolean;
  /** The palette hid and is kept invisible until its next showing. */
  hidden: boolean;
  /** A show request waits for its list, so that the entrance and the list come in one frame. */
  awaitingList: boolean;
  /** Tells one showing's wait from the next: an end of a wait from an earlier round is ignored. */
  round: number;
  /** The history updates heard. */
  historyUpdates: number;
  /**
   * The list a show request draws (history, empty query, all kinds) as last
   * answered, with the number of history updates heard when it was asked for.
   */
  showList: { items: LauncherItemDto[]; updates: number } | null;
  /** Lists updated while nothing of the palette could be seen: searched when it shows again. */
  stale: Record<LauncherMode, boolean>;
  /** The shelf was out when the last show request came. */
  pinnedAtLastShow: boolean;
}

export const initialShowCycle: ShowCycle = {
  entrancePending: true,
  hidden: false,
  awaitingList: false,
  round: 0,
  historyUpdates: 0,
  showList: null,
  stale: { history: false, snippets: false },
  pinnedAtLastShow: false,
};

/** Nothing of the palette can be seen: it waits for its next showing, or the page itself is hidden. */
export function unseen(cycle: ShowCycle, pageHidden: boolean): boolean {
  return !cycle.awaitingList && (cycle.hidden || pageHidden);
}

/** The list a show request draws as it is: one answered with no history update heard since it was asked for. */
export function readyList(cycle: ShowCycle): LauncherItemDto[] | null {
  const list = cycle.showList;
  return list && list.updates === cycle.historyUpdates ? list.items : null;
}

/** A search answered: an answer to the search a show request draws is kept for it. */
export function searchAnswered(
  cycle: ShowCycle,
  asked: { mode: LauncherMode; query: string; filter: HistoryKindFilter; updates: number },
  items: LauncherItemDto[],
): ShowCycle {
  if (asked.mode !== 'history' || asked.query !== '' || asked.filter !== 'all') return cycle;
  return { ...cycle, showList: { items, updates: asked.updates } };
}

/** A list is drawn fresh for a change of mode: it is stale no more. */
export function listDrawn(cycle: ShowCycle, mode: LauncherMode): ShowCycle {
  return cycle.stale[mode] ? { ...cycle, stale: { ...cycle.stale, [mode]: false } } : cycle;
}

/** A list update was heard: it is searched now, or marked stale while nothing of the palette can be seen. */
export function listUpdated(
  cycle: ShowCycle,
  mode: LauncherMode,
  shownMode: LauncherMode,
  pageHidden: boolean,
): { cycle: ShowCycle; searchNow: boolean } {
  const counted = mode === 'history' ? { ...cycle, historyUpdates: cycle.historyUpdates + 1 } : cycle;
  if (shownMode !== mode) return { cycle: counted, searchNow: false };
  if (!unseen(counted, pageHidden)) return { cycle: counted, searchNow: true };
  return { cycle: { ...counted, stale: { ...counted.stale, [mode]: true } }, searchNow: false };
}

/** The palette hid: the next showing plays the entrance again, and a show request's wait ends unheard. */
export function hid(cycle: ShowCycle): ShowCycle {
  return { ...cycle, round: cycle.round + 1, entrancePending: true, hidden: true, awaitingList: false };
}

/**
 * The palette shows: its entrance plays when it is pending, and the list shown
 * is searched when it went stale meanwhile.
 */
export function shown(cycle: ShowCycle, shownMode: LauncherMode): { cycle: ShowCycle; enters: boolean; searchStale: boolean } {
  const ended = { ...cycle, awaitingList: false };
  if (!cycle.entrancePending) return { cycle: ended, enters: false, searchStale: false };
  const searchStale = cycle.stale[shownMode];
  return {
    cycle: { ...listDrawn(ended, shownMode), entrancePending: false, hidden: false },
    enters: true,
    searchStale,
  };
}

/**
 * A show request came: it draws the ready list when there is one; without
 * one, while nothing of the palette can be seen, it waits for its list.
 */
export function showRequested(
  cycle: ShowCycle,
  pinned: boolean,
  pageHidden: boolean,
  fixedLists: boolean,
): { cycle: ShowCycle; ready: LauncherItemDto[] | null; waits: boolean } {
  const ready = readyList(cycle);
  const waits = !ready && !fixedLists && unseen(cycle, pageHidden);
  const noted = { ...cycle, pinnedAtLastShow: pinned };
  return { cycle: waits ? { ...noted, round: noted.round + 1, awaitingList: true } : noted, ready, waits };
}

/**
 * The shelf was put away: that resets the launcher for its next showing,
 * unless it came of the show request that found the shelf out.
 */
export function unpinned(cycle: ShowCycle): { cycle: ShowCycle; reset: boolean } {
  if (cycle.pinnedAtLastShow) return { cycle: { ...cycle, pinnedAtLastShow: false }, reset: false };
  return { cycle, reset: true };
}
