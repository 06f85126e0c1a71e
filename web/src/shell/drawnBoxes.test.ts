import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { measureDrawnBoxes, reportDrawnBoxes, type DrawnBox } from './drawnBoxes';

// jsdom lays nothing out: each element's box is given.
function place(element: Element, x: number, y: number, width: number, height: number) {
  element.getBoundingClientRect = () => ({ left: x, top: y, width, height, x, y, right: x + width, bottom: y + height, toJSON: () => ({}) });
}

let frames: FrameRequestCallback[] = [];
function runFrames() {
  const now = frames;
  frames = [];
  for (const f of now) f(0);
}
async function settle() {
  await Promise.resolve(); // mutation records
  runFrames();
}

beforeEach(() => {
  frames = [];
  vi.spyOn(window, 'requestAnimationFrame').mockImplementation((f) => frames.push(f));
  vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => undefined);
  document.body.innerHTML = '';
  delete document.documentElement.dataset.opaqueWindow;
});
afterEach(() => vi.restoreAllMocks());

describe('measureDrawnBoxes', () => {
  it('takes the shown panels with their corner radius and leaves out the rest', () => {
    document.body.innerHTML = `
      <div class="launcher-root">
        <main class="palette" style="border-top-left-radius: 18px"><div class="row-highlight"></div></main>
        <div class="preview-slot"><section class="preview-panel" style="border-top-left-radius: 14px"></section></div>
        <div class="row-context-menu" style="opacity: 0"></div>
        <div class="settings-window" style="visibility: hidden"></div>
        <div class="annotate-window"></div>
      </div>`;
    place(document.querySelector('.palette')!, 170, 104.5, 860, 540);
    place(document.querySelector('.row-highlight')!, 180, 150, 300, 40);
    place(document.querySelector('.preview-panel')!, 16, 16, 1168, 768);
    place(document.querySelector('.row-context-menu')!, 400, 300, 200, 180); // waiting for its entrance
    place(document.querySelector('.settings-window')!, 48, 50, 660, 560);
    place(document.querySelector('.annotate-window')!, 0, 0, 0, 0); // not laid out
    expect(measureDrawnBoxes()).toEqual([
      { x: 170, y: 104.5, width: 860, height: 540, radius: 18 },
      { x: 16, y: 16, width: 1168, height: 768, radius: 14 },
    ]);
  });
});

describe('reportDrawnBoxes', () => {
  it('reports while the window is opaque, once a frame, and only changes', async () => {
    document.body.innerHTML = '<main class="palette"></main>';
    const palette = document.querySelector<HTMLElement>('.palette')!;
    place(palette, 10, 10, 100, 50);
    const sent: DrawnBox[][] = [];
    const stop = reportDrawnBoxes((b) => sent.push(b));
    await settle();
    expect(sent).toEqual([]); // a see-through window needs no shape

    document.documentElement.dataset.opaqueWindow = 'true';
    await settle();
    expect(sent).toEqual([[{ x: 10, y: 10, width: 100, height: 50, radius: 0 }]]);

    // Several changes in one frame are one report; a change that moves nothing is none.
    palette.setAttribute('data-enter', 'shown');
    palette.style.left = '0px';
    await settle();
    expect(sent).toHaveLength(1);

    // A panel that opens is reported with the palette.
    const slot = document.createElement('div');
    slot.className = 'preview-slot';
    slot.innerHTML = '<section class="snippet-panel"></section>';
    place(slot.firstElementChild!, 300, 100, 600, 400);
    document.body.append(slot);
    await settle();
    expect(sent.at(-1)).toHaveLength(2);

    // Going see-through and back reports again, for the shell dropped the shape.
    delete document.documentElement.dataset.opaqueWindow;
    await settle();
    document.documentElement.dataset.opaqueWindow = 'true';
    await settle();
    expect(sent).toHaveLength(3);
    stop();
  });

  it('follows a panel through every frame of its motion until the motion ends', async () => {
    document.documentElement.dataset.opaqueWindow = 'true';
    document.body.innerHTML = '<main class="palette"></main>';
    const palette = document.querySelector<HTMLElement>('.palette')!;
    place(palette, 0, 20, 100, 50);
    const sent: DrawnBox[][] = [];
    const stop = reportDrawnBoxes((b) => sent.push(b));
    await settle();
    palette.dispatchEvent(new Event('animationstart', { bubbles: true }));
    for (const y of [16, 12, 8]) {
      place(palette, 0, y, 100, 50); // the motion moves it, no attribute changes
      runFrames();
    }
    expect(sent.map((b) => b[0].y)).toEqual([20, 16, 12, 8]);
    palette.dispatchEvent(new Event('animationend', { bubbles: true }));
    runFrames();
    place(palette, 0, 0, 100, 50);
    runFrames();
    expect(frames).toHaveLength(0); // no more frames once it has settled
    expect(sent.map((b) => b[0].y)).toEqual([20, 16, 12, 8]);
    stop();
  });
});
