// The web view's own context menu (Back, Forward, Reload...) has no place in
// these windows: a reload would throw away a drawing or a settings draft. It
// stays for inputs, text areas and editable elements, where it offers the
// editing commands. Views that open a menu of their own prevent the event
// themselves.

/** Whether a right click on this target may open the web view's menu. */
export function keepsContextMenu(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && (target.closest('input, textarea') !== null || target.isContentEditable);
}

/** Suppresses the web view's context menu in a page; the function it returns stops that. */
export function suppressContextMenu(doc: Document = document): () => void {
  const onContextMenu = (e: MouseEvent) => {
    if (!keepsContextMenu(e.target)) e.preventDefault();
  };
  doc.addEventListener('contextmenu', onContextMenu);
  return () => doc.removeEventListener('contextmenu', onContextMenu);
}
