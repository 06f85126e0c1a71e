// The tooltip layer: every element with data-tooltip shows its text in one box
// that lives at the top of the page, so the palette's and panels' clipping
// never cuts it off, and that is kept inside the window.

/** Room kept between a tooltip and the window's edges. */
export const TOOLTIP_MARGIN = 4;
/** The gap between an element and its tooltip. */
export const TOOLTIP_GAP = 6;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/**
 * Where a tooltip of width w and height h goes for an element's box in a
 * window of the given size: below the element's right edge (above it when
 * asked), turned to the other side when it does not fit, and held inside the
 * window.
 */
export function placeTooltip(
  target: Box,
  w: number,
  h: number,
  view: { width: number; height: number },
  above: boolean,
): { left: number; top: number } {
  const below = target.bottom + TOOLTIP_GAP;
  const over = target.top - TOOLTIP_GAP - h;
  const fitsBelow = below + h <= view.height - TOOLTIP_MARGIN;
  const fitsAbove = over >= TOOLTIP_MARGIN;
  let top = above ? (fitsAbove || !fitsBelow ? over : below) : fitsBelow || !fitsAbove ? below : over;
  top = Math.max(TOOLTIP_MARGIN, Math.min(top, view.height - TOOLTIP_MARGIN - h));
  const maxLeft = view.width - TOOLTIP_MARGIN - w;
  const left = Math.max(TOOLTIP_MARGIN, Math.min(target.right - w, maxLeft));
  return { left: Math.round(left), top: Math.round(top) };
}

/** Starts the tooltip layer of a page; the function it returns stops it. */
export function installTooltips(doc: Document = document): () => void {
  const view = doc.defaultView;
  const tip = doc.createElement('div');
  tip.className = 'tooltip';
  // The elements carry their own accessible names; the box only repeats them.
  tip.setAttribute('aria-hidden', 'true');
  doc.body.appendChild(tip);
  let current: Element | null = null;

  const hide = () => {
    current = null;
    tip.removeAttribute('data-shown');
  };
  const show = (el: Element) => {
    current = el;
    tip.removeAttribute('data-shown');
    tip.textContent = el.getAttribute('data-tooltip') ?? '';
    const r = el.getBoundingClientRect();
    const place = placeTooltip(
      r,
      tip.offsetWidth,
      tip.offsetHeight,
      { width: view?.innerWidth ?? 0, height: view?.innerHeight ?? 0 },
      el.getAttribute('data-tooltip-placement') === 'above',
    );
    tip.style.transform = `translate(${place.left}px, ${place.top}px)`;
    tip.setAttribute('data-shown', 'true');
  };
  const onOver = (e: Event) => {
    const target = e.target instanceof Element ? e.target.closest('[data-tooltip]') : null;
    if (target === current) return;
    if (target && target.getAttribute('data-tooltip')) show(target);
    else hide();
  };
  const onOut = (e: Event) => {
    const to = (e as MouseEvent).relatedTarget;
    if (!current) return;
    if (to instanceof Node && current.contains(to)) return;
    hide();
  };

  doc.addEventListener('mouseover', onOver, true);
  doc.addEventListener('mouseout', onOut, true);
  // A press, a scroll or the window losing focus ends the hover's tooltip.
  doc.addEventListener('mousedown', hide, true);
  doc.addEventListener('wheel', hide, true);
  view?.addEventListener('blur', hide);
  return () => {
    doc.removeEventListener('mouseover', onOver, true);
    doc.removeEventListener('mouseout', onOut, true);
    doc.removeEventListener('mousedown', hide, true);
    doc.removeEventListener('wheel', hide, true);
    view?.removeEventListener('blur', hide);
    tip.remove();
  };
}
