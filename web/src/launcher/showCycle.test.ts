// @vitest-environment node
// The show-and-hide cycle's rules on their own, without a store.
import { describe, expect, it } from 'vitest';
import { textItem } from '../testing/fakeBackend';
import {
  hid,
  initialShowCycle,
  listUpdated,
  readyList,
  searchAnswered,
  showRequested,
  shown,
  unpinned,
  type ShowCycle,
} from './showCycle';

const items = [textItem('a', { id: 'a' })];
const emptySearch = { mode: 'history', query: '', filter: 'all', updates: 0 } as const;
const answered = (c: ShowCycle = initialShowCycle) => searchAnswered(c, { ...emptySearch, updates: c.historyUpdates }, items);

describe('show cycle', () => {
  it('keeps the answer to the empty search of all history as the ready list until a history update is heard', () => {
    expect(readyList(answered())).toBe(items);
    for (const other of [{ query: 'a' }, { filter: 'text' }, { mode: 'snippets' }] as const) {
      expect(readyList(searchAnswered(initialShowCycle, { ...emptySearch, ...other }, items))).toBeNull();
    }
    expect(readyList(listUpdated(answered(), 'snippets', 'history', false).cycle)).toBe(items);
    expect(readyList(listUpdated(answered(), 'history', 'snippets', false).cycle)).toBeNull();
    // Asked before the update, answered after it: not ready.
    const updated = listUpdated(initialShowCycle, 'history', 'snippets', false).cycle;
    expect(readyList(searchAnswered(updated, emptySearch, items))).toBeNull();
  });

  it('searches an update at once while the palette can be seen, else once at its next showing', () => {
    expect(listUpdated(initialShowCycle, 'history', 'history', false).searchNow).toBe(true);
    expect(listUpdated(initialShowCycle, 'history', 'history', true).searchNow).toBe(false);
    const waiting = listUpdated(hid(initialShowCycle), 'history', 'history', false);
    expect(waiting.searchNow).toBe(false);
    const first = shown(waiting.cycle, 'history');
    expect([first.enters, first.searchStale]).toEqual([true, true]);
    const again = shown(first.cycle, 'history');
    expect([again.enters, again.searchStale]).toEqual([false, false]);
  });

  it.each([
    { name: 'seen, nothing ready', hide: false, pageHidden: false, ready: false, fixed: false, waits: false },
    { name: 'hidden, nothing ready', hide: true, pageHidden: false, ready: false, fixed: false, waits: true },
    { name: 'page hidden, nothing ready', hide: false, pageHidden: true, ready: false, fixed: false, waits: true },
    { name: 'hidden, a list ready', hide: true, pageHidden: false, ready: true, fixed: false, waits: false },
    { name: 'hidden, fixed lists', hide: true, pageHidden: false, ready: false, fixed: true, waits: false },
  ])('a show request waits for its list: $name → $waits', ({ hide, pageHidden, ready, fixed, waits }) => {
    let c = ready ? answered() : initialShowCycle;
    if (hide) c = hid(c);
    const asked = showRequested(c, false, pageHidden, fixed);
    expect(asked.waits).toBe(waits);
    expect(asked.ready).toBe(ready ? items : null);
    expect(asked.cycle.awaitingList).toBe(waits);
    // While it waits, the palette counts as seen: updates are searched at once.
    if (waits) expect(listUpdated(asked.cycle, 'history', 'history', pageHidden).searchNow).toBe(true);
  });

  it('ends a wait by hiding again, in a new round, so that the earlier wait cannot show the palette', () => {
    const waiting = showRequested(hid(initialShowCycle), false, false, false).cycle;
    const again = hid(waiting);
    expect(again.round).not.toBe(waiting.round);
    expect(again.awaitingList).toBe(false);
  });

  it('resets on an unpinning, except the one that came of the show request that found the shelf out', () => {
    expect(unpinned(showRequested(initialShowCycle, false, false, false).cycle).reset).toBe(true);
    const afterShow = unpinned(showRequested(initialShowCycle, true, false, false).cycle);
    expect(afterShow.reset).toBe(false);
    expect(unpinned(afterShow.cycle).reset).toBe(true);
  });
});
