// What a page draws, for a window that cannot be see-through. Without a
// compositing manager (or with one that draws in software) the shell paints
// the page on an opaque ground, marks the root element (data-opaque-window)
// and shapes the window to the boxes reported here, so the windows behind show
// around them. The page reports its boxes whenever they may have moved: a
// panel opened or closed, a layout or window size change, and every frame of
// an entrance or exit motion.

/** The panels each view draws, in every state: everything else is see-through. */
export const DRAWN_PANELS = [
  '.palette',
  '.preview-slot > *', // the large preview and the snippet dialog
  '.row-context-menu',
  '.settings-window',
  '.annotate-window',
].join(', ');

export interface DrawnBox {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

/** The boxes of the visible panels, in the page's pixels. */
export function measureDrawnBoxes(doc: Document = document): DrawnBox[] {
  const boxes: DrawnBox[] = [];
  for (const element of Array.from(doc.querySelectorAll<HTMLElement>(DRAWN_PANELS))) {
    const r = element.getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) continue;
    const style = doc.defaultView?.getComputedStyle(element);
    // A panel waiting for its entrance is not drawn yet.
    if (style && (style.visibility === 'hidden' || parseFloat(style.opacity) === 0)) continue;
    const radius = style ? parseFloat(style.borderTopLeftRadius) || 0 : 0;
    boxes.push({ x: r.left, y: r.top, width: r.width, height: r.height, radius });
  }
  return boxes;
}

const WATCHED_ATTRIBUTES = ['style', 'class', 'data-enter', 'data-pinned', 'data-state', 'data-variant'];

/**
 * Reports the page's boxes to send while the root is marked opaque, at most
 * once a frame and only when they changed. Answers the function that stops it.
 */
export function reportDrawnBoxes(send: (boxes: DrawnBox[]) => void, doc: Document = document): () => void {
  const win = doc.defaultView ?? window;
  const root = doc.documentElement;
  let sent = '';
  let frame = 0;
  let moving = 0; // motions under way: measured every frame until they end

  const measure = () => {
    frame = 0;
    if (root.dataset.opaqueWindow !== 'true') {
      sent = '';
      return;
    }
    const boxes = measureDrawnBoxes(doc);
    const text = JSON.stringify(boxes);
    if (text !== sent) {
      sent = text;
      send(boxes);
    }
    if (moving > 0) schedule();
  };
  const schedule = () => {
    if (!frame) frame = win.requestAnimationFrame(measure);
  };
  const started = () => {
    moving += 1;
    schedule();
  };
  const ended = () => {
    moving = Math.max(0, moving - 1);
    schedule();
  };

  const mutations = new MutationObserver(schedule);
  mutations.observe(root, {
    subtree: true,
    childList: true,
    attributes: true,
    attributeFilter: [...WATCHED_ATTRIBUTES, 'data-opaque-window'],
  });
  const events: [string, () => void][] = [
    ['animationstart', started],
    ['animationend', ended],
    ['animationcancel', ended],
    ['transitionrun', started],
    ['transitionend', ended],
    ['transitioncancel', ended],
  ];
  for (const [name, fn] of events) doc.addEventListener(name, fn, true);
  win.addEventListener('resize', schedule);
  schedule();
  return () => {
    mutations.disconnect();
    for (const [name, fn] of events) doc.removeEventListener(name, fn, true);
    win.removeEventListener('resize', schedule);
    if (frame) win.cancelAnimationFrame(frame);
  };
}
