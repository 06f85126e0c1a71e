// The pinned shelf's own state: the list it keeps from the moment of pinning,
// rows removed from it, rows pasted from it and the count of new copies.

import type { LauncherItemDto } from '../shell/types';

export interface Shelf {
  snapshot: LauncherItemDto[];
  removed: ReadonlySet<string>;
  pasted: ReadonlySet<string>;
  newCopies: number;
}

export function createShelf(items: LauncherItemDto[]): Shelf {
  return { snapshot: items, removed: new Set(), pasted: new Set(), newCopies: 0 };
}

export function shelfRows(shelf: Shelf): LauncherItemDto[] {
  return shelf.snapshot.filter((item) => !shelf.removed.has(item.id));
}

export function replaceShelf(shelf: Shelf, items: LauncherItemDto[]): Shelf {
  return { ...shelf, snapshot: items, newCopies: 0 };
}

/** Counts the items of a fresh search that the shelf lacks (removed rows do not count). */
export function noteShelfUpdate(shelf: Shelf, items: LauncherItemDto[]): Shelf {
  const known = new Set(shelf.snapshot.map((item) => item.id));
  const newCopies = items.filter((item) => !known.has(item.id) && !shelf.removed.has(item.id)).length;
  return newCopies === shelf.newCopies ? shelf : { ...shelf, newCopies };
}

export function removeFromShelf(shelf: Shelf, id: string): Shelf {
  return { ...shelf, removed: new Set(shelf.removed).add(id) };
}

export function patchShelf(shelf: Shelf, id: string, fields: Partial<LauncherItemDto>): Shelf {
  return {
    ...shelf,
    snapshot: shelf.snapshot.map((item) => (item.id === id ? ({ ...item, ...fields } as LauncherItemDto) : item)),
  };
}

export function markShelfPasted(shelf: Shelf, id: string): Shelf {
  return { ...shelf, pasted: new Set(shelf.pasted).add(id) };
}
