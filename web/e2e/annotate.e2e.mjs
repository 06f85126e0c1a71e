import assert from 'node:assert/strict';
import { decodePng, encodePng } from './harness.mjs';

const WHITE = [255, 255, 255, 255];
const BLACK = [0, 0, 0, 255];
/** Left half: a checkerboard of 2-pixel cells (what a mosaic must blur); right half: white. */
const pattern = (width) => (x, y) => (x < width / 2 ? (((x >> 1) + (y >> 1)) & 1 ? WHITE : BLACK) : WHITE);

const picture = (width, height) => ({ type: 'image/png', body: encodePng(width, height, pattern(width)) });

const image = (id, width, height, extra = {}) => ({
  mode: 'history',
  kind: 'image',
  id,
  thumbnailUrl: '',
  imageUrl: `/fixture/${id}.png`,
  copiedAt: Date.now() - 60_000,
  sourceApp: 'org.example.Shot',
  width,
  height,
  byteSize: width * height,
  usedCount: 1,
  isPinned: false,
  ...extra,
});

const calls = (page, cmd) => page.evaluate((c) => window.__fake.callsOf(c), cmd);

/** Lets the stage draw (and so update what the pointer hits) before the next press. */
const drawn = (page) => page.evaluate(() => new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok))));

/** Presses, moves in steps and releases the main button, after the stage has drawn. */
async function dragOn(page, from, to, steps = 6) {
  await drawn(page);
  await page.mouse.move(...from);
  await page.mouse.down();
  await page.mouse.move(...to, { steps });
  await page.mouse.up();
}

async function clickOn(page, at, { double = false } = {}) {
  await drawn(page);
  if (double) await page.mouse.dblclick(...at);
  else await page.mouse.click(...at);
}

function until(page, fn, arg) {
  return page.waitForFunction(fn, arg, { timeout: 20000 });
}

/** Opens the annotate window on a picture of the given size; `ready` waits for its stage. */
async function openEditor(open, { width, height, search, history = [], saveDialogPath, paint } = {}) {
  const source = image('img', width, height);
  const scenario = { history: [source, ...history] };
  if (saveDialogPath !== undefined) scenario.saveDialogPath = saveDialogPath;
  const p = await open({
    scenario,
    search: search ?? '?window=annotate&item=img',
    files: { '/fixture/img.png': paint ? { type: 'image/png', body: encodePng(width, height, paint) } : picture(width, height) },
  });
  const ready = async () => {
    const canvas = await p.page.waitForSelector('.annotate-stage canvas');
    return { box: await canvas.boundingBox() };
  };
  return { ...p, ready };
}

/** The stage's annotation nodes as plain records, in drawing order. */
function shapes(page) {
  return page.evaluate(() => {
    const stage = window.Konva.stages[window.Konva.stages.length - 1];
    const layer = stage.getLayers()[0];
    const frame = layer.getChildren().find((n) => n.getClassName() === 'Transformer');
    const framed = frame ? frame.nodes().map((n) => n._id) : [];
    return layer
      .getChildren()
      .filter((n) => n.name() !== 'background-image' && n.getClassName() !== 'Transformer')
      .map((n) => {
        const kind = n.getClassName();
        const selected = framed.includes(n._id);
        if (kind === 'Group') {
          const o = n.findOne('Line').points();
          const tail = [(o[0] + o[12]) / 2 + n.x(), (o[1] + o[13]) / 2 + n.y()];
          return { kind: 'arrow', tail, tip: [o[6] + n.x(), o[7] + n.y()], color: n.findOne('Line').fill(), handles: n.find('Circle').length };
        }
        const base = { kind, x: n.x(), y: n.y(), selected };
        if (kind === 'Rect') return { ...base, width: n.width(), height: n.height(), stroke: n.stroke(), strokeWidth: n.strokeWidth() };
        if (kind === 'Ellipse') return { ...base, radiusX: n.radiusX(), radiusY: n.radiusY(), stroke: n.stroke() };
        if (kind === 'Text') return { ...base, text: n.text(), fill: n.fill(), fontSize: n.fontSize() };
        return { ...base, kind: 'Mosaic', width: n.width(), height: n.height() };
      });
  });
}

const pressedTool = (page) => page.$eval('.annotate-tool[aria-pressed="true"]', (b) => b.getAttribute('aria-label'));

async function exportedPng(page, index) {
  const base64 = await page.evaluate((i) => {
    const bytes = window.__fake.exports[i].bytes;
    let text = '';
    for (let k = 0; k < bytes.length; k += 0x8000) text += String.fromCharCode(...bytes.subarray(k, k + 0x8000));
    return btoa(text);
  }, index);
  return decodePng(Buffer.from(base64, 'base64'));
}

async function finish(p) {
  try {
    assert.deepEqual(await p.violations(), [], 'no policy violation');
    assert.deepEqual(p.problems, [], 'no page error');
  } finally {
    await p.close();
  }
}

export const tests = [
  {
    name: 'draws each shape, selects, moves, resizes, restyles, deletes, undoes and redoes',
    async run({ open }) {
      const p = await openEditor(open, { width: 500, height: 300 });
      const { page } = p;
      const { box } = await p.ready();
      assert.equal(box.width, 500);
      assert.equal(box.height, 300);
      const at = (x, y) => [box.x + x, box.y + y];
      const drag = (from, to) => dragOn(page, at(...from), at(...to));
      assert.equal(await pressedTool(page), 'Arrow');

      await drag([50, 50], [150, 100]);
      await until(page, () => window.Konva.stages.at(-1).getLayers()[0].find('Line').length === 1);
      let list = await shapes(page);
      assert.deepEqual(list, [{ kind: 'arrow', tail: [50, 50], tip: [150, 100], color: '#ff2d55', handles: 2 }]);
      assert.equal(await pressedTool(page), 'Select');

      await page.keyboard.press('r');
      assert.equal(await pressedTool(page), 'Rectangle');
      await drag([300, 120], [200, 40]);
      await page.keyboard.press('o');
      await drag([320, 150], [420, 250]);
      await page.keyboard.press('m');
      await drag([20, 180], [120, 280]);
      assert.deepEqual((await shapes(page)).at(-1), { kind: 'Mosaic', x: 20, y: 180, selected: true, width: 100, height: 100 });
      // A selected mosaic takes no colour and no line width.
      assert.ok(await page.$eval('.annotate-color-trigger', (b) => b.disabled));
      assert.ok(await page.$eval('select[aria-label="Line width"]', (s) => s.disabled));
      // A click without movement deselects, adds nothing and keeps the tool.
      await page.keyboard.press('r');
      await clickOn(page, at(450, 40));
      assert.equal(await pressedTool(page), 'Rectangle');
      // Nor does a drag with the secondary button.
      await page.mouse.move(...at(430, 20));
      await page.mouse.down({ button: 'right' });
      await page.mouse.move(...at(480, 90), { steps: 3 });
      await page.mouse.up({ button: 'right' });
      list = await shapes(page);
      assert.deepEqual(
        list.map(({ kind }) => kind),
        ['arrow', 'Rect', 'Ellipse', 'Mosaic'],
      );
      assert.deepEqual(list[1], { kind: 'Rect', x: 200, y: 40, selected: false, width: 100, height: 80, stroke: '#ff2d55', strokeWidth: 3 });
      assert.deepEqual(list[2], { kind: 'Ellipse', x: 370, y: 200, selected: false, radiusX: 50, radiusY: 50, stroke: '#ff2d55' });
      assert.ok(list.every((s) => !s.selected));

      // Select the rectangle within the hit band of its outline, move it, then resize it by its corner.
      await clickOn(page, at(208, 60));
      assert.equal(await pressedTool(page), 'Select');
      list = await shapes(page);
      assert.equal(list.at(-1).kind, 'Rect', 'the selection is drawn on top');
      assert.ok(list.at(-1).selected);
      await drag([208, 60], [238, 80]);
      list = await shapes(page);
      assert.deepEqual([list.at(-1).x, list.at(-1).y], [230, 60]);
      await drag([330, 140], [350, 170]);
      list = await shapes(page);
      assert.deepEqual(
        { x: list.at(-1).x, y: list.at(-1).y, width: list.at(-1).width, height: list.at(-1).height },
        { x: 230, y: 60, width: 120, height: 110 },
      );

      // Restyle: colour from the menu, then the line width.
      await page.click('.annotate-color-trigger');
      await page.click('.annotate-color-dropdown [aria-label="Color: Blue"]');
      assert.equal(await page.$('.annotate-color-dropdown'), null);
      await page.selectOption('select[aria-label="Line width"]', '8');
      list = await shapes(page);
      assert.equal(list.at(-1).stroke, '#007aff');
      assert.equal(list.at(-1).strokeWidth, 8);
      assert.equal(await page.$eval('.annotate-color-trigger', (b) => b.getAttribute('aria-label')), 'Annotation color: Blue');

      // Delete, undo (back, unselected), redo, undo.
      await page.keyboard.press('Delete');
      assert.equal((await shapes(page)).length, 3);
      await page.keyboard.press('Control+z');
      list = await shapes(page);
      assert.equal(list.length, 4);
      assert.ok(list.every((s) => !s.selected));
      assert.equal(list.find((s) => s.kind === 'Rect').stroke, '#007aff');
      await page.keyboard.press('Control+Shift+z');
      assert.equal((await shapes(page)).length, 3);
      await page.click('button[aria-label="Undo"]');
      assert.equal((await shapes(page)).length, 4);
      // Undo steps back through each edit: width, colour, resize, move.
      for (let i = 0; i < 4; i++) await page.keyboard.press('Control+z');
      assert.deepEqual(
        (({ x, y, width, height, stroke, strokeWidth }) => ({ x, y, width, height, stroke, strokeWidth }))(
          (await shapes(page)).find((s) => s.kind === 'Rect'),
        ),
        { x: 200, y: 40, width: 100, height: 80, stroke: '#ff2d55', strokeWidth: 3 },
      );
      await page.keyboard.press('Control+y');
      assert.equal((await shapes(page)).find((s) => s.kind === 'Rect').x, 230);

      // The arrow: select it within its hit band, 6 pixels beside its thin shaft; drag its tip handle.
      await clickOn(page, at(97, 80));
      list = await shapes(page);
      assert.equal(list.at(-1).kind, 'arrow');
      await drag([150, 100], [180, 60]);
      list = await shapes(page);
      assert.deepEqual(list.at(-1).tip, [180, 60]);
      assert.deepEqual(list.at(-1).tail, [50, 50]);
      // The whole arrow by its body.
      await drag([115, 55], [125, 75]);
      list = await shapes(page);
      assert.deepEqual([list.at(-1).tail, list.at(-1).tip], [[60, 70], [190, 80]]);

      // Escape deselects, a second Escape hides the window.
      await page.keyboard.press('Escape');
      assert.equal(await page.$eval('.annotate-window', () => window.Konva.stages.at(-1).find('Circle').length), 0);
      assert.deepEqual(await calls(page, 'hide_annotate_window'), []);
      await page.keyboard.press('Escape');
      await until(page, () => window.__fake.callsOf('hide_annotate_window').length === 1);
      await finish(p);
    },
  },
  {
    name: 'types text with Enter and Shift+Enter, edits it, and keeps it through an input method',
    async run({ open }) {
      const p = await openEditor(open, { width: 500, height: 300 });
      const { page } = p;
      const { box } = await p.ready();
      const at = (x, y) => [box.x + x, box.y + y];
      const texts = async () => (await shapes(page)).filter((s) => s.kind === 'Text');

      await page.keyboard.press('t');
      await clickOn(page, at(300, 60));
      await page.waitForSelector('.annotate-inline-textarea');
      assert.equal(await page.evaluate(() => document.activeElement?.className), 'annotate-inline-textarea');
      // Tools are locked while typing.
      assert.ok(await page.$eval('.annotate-tool[aria-label="Arrow"]', (b) => b.disabled));
      await page.keyboard.type('Hello');
      await page.keyboard.press('Shift+Enter');
      await page.keyboard.type('world');
      const area = await page.$eval('.annotate-inline-textarea', (t) => ({ w: t.offsetWidth, h: t.offsetHeight }));
      assert.ok(area.h >= 32 && area.w >= 160, JSON.stringify(area));
      await page.keyboard.press('Enter');
      await until(page, () => !document.querySelector('.annotate-inline-textarea'));
      let list = await texts();
      assert.deepEqual(list, [{ kind: 'Text', x: 300, y: 60, selected: true, text: 'Hello\nworld', fill: '#ff2d55', fontSize: 16 }]);
      assert.equal(await pressedTool(page), 'Select');

      // Editing to blanks keeps the text; editing to a word replaces it.
      await clickOn(page, at(310, 68), { double: true });
      await page.waitForSelector('.annotate-inline-textarea');
      assert.equal(await page.$eval('.annotate-inline-textarea', (t) => t.value), 'Hello\nworld');
      await page.keyboard.type('   ');
      await page.keyboard.press('Enter');
      assert.equal((await texts())[0].text, 'Hello\nworld');
      await clickOn(page, at(310, 68), { double: true });
      await page.waitForSelector('.annotate-inline-textarea');
      await page.selectOption('select[aria-label="Text size"]', '28');
      await page.keyboard.type('Bye');
      await page.keyboard.press('Enter');
      list = await texts();
      assert.equal(list.length, 1);
      assert.equal(list[0].text, 'Bye');
      assert.equal(list[0].fontSize, 28);

      // A blank new text adds nothing.
      await page.keyboard.press('t');
      await clickOn(page, at(60, 200));
      await page.keyboard.type('  ');
      await page.keyboard.press('Enter');
      assert.equal((await texts()).length, 1);

      // While an input method composes, Enter does not commit.
      await page.keyboard.press('t');
      await clickOn(page, at(60, 120));
      await page.waitForSelector('.annotate-inline-textarea');
      await page.$eval('.annotate-inline-textarea', (t) => t.dispatchEvent(new CompositionEvent('compositionstart', { bubbles: true })));
      await page.keyboard.type('にほん');
      await page.keyboard.press('Enter');
      assert.ok(await page.$('.annotate-inline-textarea'), 'still typing while composing');
      await page.$eval('.annotate-inline-textarea', (t) => t.dispatchEvent(new CompositionEvent('compositionend', { bubbles: true, data: 'にほん' })));
      // A press outside the text area commits, and starts nothing else.
      await clickOn(page, at(400, 250));
      await until(page, () => !document.querySelector('.annotate-inline-textarea'));
      list = await texts();
      assert.deepEqual(
        list.map((t) => t.text).sort(),
        ['Bye', 'にほん'],
      );
      assert.equal(list.find((t) => t.text === 'にほん').x, 60);
      await finish(p);
    },
  },
  {
    name: 'exports at 100, 75 and 50 % with the source size and a real mosaic',
    async run({ open }) {
      const width = 3840;
      const height = 2160;
      const p = await openEditor(open, { width, height });
      const { page } = p;
      const { box } = await p.ready();
      // 3840 x 2160 fits at 980 x 551.
      assert.deepEqual([box.width, box.height], [980, 551]);
      const scale = 980 / width;
      const at = (x, y) => [box.x + x * scale, box.y + y * scale];
      const drag = (from, to) => dragOn(page, at(...from), at(...to), 4);
      // A mosaic over the checkerboard, left selected so its frame is on screen; an arrow on the white half.
      await page.keyboard.press('a');
      await drag([2400, 400], [3400, 1600]);
      await page.keyboard.press('m');
      await drag([400, 400], [1400, 1400]);
      const mosaic = (await shapes(page)).find((s) => s.kind === 'Mosaic');
      assert.ok(mosaic.selected);

      await page.click('button[aria-label="Copy annotated image"]');
      await until(page, () => window.__fake.exports.length === 1);
      await until(page, () => window.__fake.callsOf('hide_annotate_window').length === 1);
      const [commit] = await calls(page, 'commit_annotated_image');
      assert.equal(commit.sourceId, 'img');
      const full = await exportedPng(page, 0);
      assert.deepEqual([full.width, full.height], [width, height]);
      const source = pattern(width);
      // Outside the annotations, the picture is the source, pixel for pixel; the frame's handles are not drawn.
      for (const [x, y] of [[0, 0], [1, 0], [3839, 2159], [399 - 30, 900], [1401 + 30, 900], [900, 380], [1920, 1000]]) {
        assert.deepEqual(full.pixel(x, y), source(x, y), `pixel ${x},${y}`);
      }
      // Inside the mosaic the checkerboard is gone: blocks of one grey.
      let changed = 0;
      let samples = 0;
      for (let y = mosaic.y + 20; y < mosaic.y + mosaic.height - 20; y += 37) {
        for (let x = mosaic.x + 20; x < mosaic.x + mosaic.width - 20; x += 41) {
          samples += 1;
          const [r] = full.pixel(x, y);
          if (r !== source(x, y)[0]) changed += 1;
          assert.ok(r > 40 && r < 215, `mosaic pixel ${x},${y} is ${r}`);
        }
      }
      assert.ok(changed > samples * 0.4, `${changed} of ${samples} changed`);
      const [r, g, b] = full.pixel(2900, 1000);
      assert.ok(r > 200 && g < 100 && b < 150, `arrow pixel ${r},${g},${b}`);

      // 75 % through copy and paste, by its key.
      await page.selectOption('select[aria-label="Output size"]', '0.75');
      await page.keyboard.press('Control+Enter');
      await until(page, () => window.__fake.exports.length === 2);
      const three = await exportedPng(page, 1);
      assert.equal((await page.evaluate(() => window.__fake.exports[1].cmd)), 'copy_paste_annotated_image');
      assert.deepEqual([three.width, three.height], [2880, 1620]);

      // 50 % saved to the chosen file; the window stays open.
      await page.selectOption('select[aria-label="Output size"]', '0.5');
      await page.click('button[aria-label="Save PNG"]');
      await until(page, () => window.__fake.exports.length === 3);
      const half = await exportedPng(page, 2);
      assert.deepEqual([half.width, half.height], [1920, 1080]);
      const [dialog] = await calls(page, 'plugin:dialog|save');
      assert.match(dialog.options.defaultPath, /^annotated-image-\d{8}-\d{6}\.png$/);
      assert.deepEqual(dialog.options.filters, [{ name: 'PNG image', extensions: ['png'] }]);
      const [save] = await calls(page, 'save_annotated_png');
      assert.equal(save.path, '/home/user/Pictures/annotated.png');
      assert.equal((await calls(page, 'hide_annotate_window')).length, 2);
      await until(page, () => !document.querySelector('.annotate-window-actions button[aria-label="Save PNG"]').disabled);
      await finish(p);
    },
  },
  {
    name: 'a mosaic over large text on a 3840 x 2160 picture leaves nothing finer than its block, on screen and exported',
    async run({ open }) {
      const width = 3840;
      const height = 2160;
      // A 200 px line of letter-like strokes, 24 px wide, black on white.
      const ink = (x, y) => {
        if (y < 400 || y >= 600 || x < 200 || x >= 3600) return false;
        const cx = (x - 200) % 140;
        const cy = y - 400;
        return cx < 24 || (cx < 100 && (cy < 24 || (cy >= 88 && cy < 112) || cy >= 176));
      };
      const p = await openEditor(open, { width, height, paint: (x, y) => (ink(x, y) ? BLACK : WHITE) });
      const { page } = p;
      const { box } = await p.ready();
      const scale = box.width / width;
      const at = (x, y) => [box.x + x * scale, box.y + y * scale];
      await page.keyboard.press('m');
      await dragOn(page, at(150, 350), at(2150, 650), 4);
      await page.keyboard.press('Escape'); // deselected: no frame over it
      const mosaic = (await shapes(page)).find((s) => s.kind === 'Mosaic');
      assert.ok(mosaic, 'a mosaic was drawn');

      /** The shortest run of one colour along the rows and columns of a region of a decoded picture. */
      const shortestRun = (png, x0, y0, x1, y1) => {
        const same = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2];
        let shortest = Infinity;
        const walk = (points) => {
          let run = 1;
          for (let i = 1; i < points.length; i++) {
            if (same(png.pixel(...points[i]), png.pixel(...points[i - 1]))) run += 1;
            else {
              shortest = Math.min(shortest, run);
              run = 1;
            }
          }
        };
        for (let y = y0; y < y1; y += 7) walk(Array.from({ length: x1 - x0 }, (_, i) => [x0 + i, y]));
        for (let x = x0; x < x1; x += 7) walk(Array.from({ length: y1 - y0 }, (_, i) => [x, y0 + i]));
        return shortest;
      };

      // On screen, at the stage's scale: blocks of at least 14 pixels. The
      // runs that reach the edges of the area may be cut by it.
      const shot = decodePng(await page.screenshot({ clip: { x: box.x, y: box.y, width: box.width, height: box.height } }));
      const s = (v) => Math.round(v * scale);
      const onScreen = shortestRun(shot, s(mosaic.x) + 16, s(mosaic.y) + 16, s(mosaic.x + mosaic.width) - 16, s(mosaic.y + mosaic.height) - 16);
      assert.ok(onScreen >= 13, `a structure of ${onScreen} screen pixels is left in the mosaic`);

      // Exported at the picture's size: the blocks are as coarse in image pixels.
      await page.keyboard.press('Control+c');
      await until(page, () => window.__fake.exports.length === 1);
      const full = await exportedPng(page, 0);
      assert.deepEqual([full.width, full.height], [width, height]);
      const block = Math.ceil(14 / scale);
      const exported = shortestRun(full, mosaic.x, mosaic.y, mosaic.x + mosaic.width, mosaic.y + mosaic.height);
      assert.ok(exported >= block - 1, `a structure of ${exported} image pixels is left where blocks are ${block}`);
      await finish(p);
    },
  },
  {
    name: 'a new source with save asks for a file once loaded; failures show and clear',
    async run({ open }) {
      const history = [
        { mode: 'history', kind: 'text', id: 'txt', text: 'words', copiedAt: 0, sourceApp: null, usedCount: 1, isPinned: false, hasRichText: false },
        image('gone', 40, 40, { imageUrl: '/fixture/none.png' }),
      ];
      const p = await openEditor(open, { width: 320, height: 200, search: '?window=annotate', history, saveDialogPath: null });
      const { page } = p;
      await page.waitForSelector('.annotate-window .annotate-loading');
      await until(page, () => window.__fake.listenerCount('annotate_source_changed') === 1);
      // Opened for "save as": the dialog comes once the picture is there; cancelling leaves the editor open.
      await page.evaluate(() => window.__fake.emit('annotate_source_changed', { action: 'save', id: 'img' }));
      await page.waitForSelector('.annotate-stage canvas');
      await until(page, () => window.__fake.callsOf('plugin:dialog|save').length === 1);
      await page.waitForFunction(() => !document.querySelector('button[aria-label="Save PNG"]').disabled);
      assert.deepEqual(await calls(page, 'save_annotated_png'), []);
      assert.equal(await page.$('.annotate-alert'), null);

      // The toolbar moves the window from its bare surface, not from its controls.
      const bar = await (await page.$('.annotate-toolbar')).boundingBox();
      const toolButton = await (await page.$('button[aria-label="Rectangle"]')).boundingBox();
      await page.mouse.click(toolButton.x + 5, toolButton.y + 5);
      assert.equal(await pressedTool(page), 'Rectangle');
      await page.mouse.click(bar.x + bar.width * 0.3, bar.y + bar.height / 2);
      await until(page, () => window.__fake.callsOf('begin_annotate_window_drag').length > 0);
      assert.equal((await calls(page, 'begin_annotate_window_drag')).length, 1);
      await page.keyboard.press('a');

      // A failed copy keeps the window and the drawing, and shows the backend's message.
      const { box } = await p.ready();
      await dragOn(page, [box.x + 20, box.y + 20], [box.x + 120, box.y + 90], 3);
      await page.evaluate(() => window.__fake.fail('commit_annotated_image', { message: 'failed to copy annotated image: busy' }));
      await page.keyboard.press('Control+c');
      await page.waitForSelector('.annotate-alert');
      assert.equal(await page.$eval('.annotate-alert', (a) => a.textContent), 'failed to copy annotated image: busy');
      assert.deepEqual(await calls(page, 'hide_annotate_window'), []);
      assert.equal((await shapes(page)).length, 1);
      // A press on the stage clears it.
      await clickOn(page, [box.x + 300, box.y + 180]);
      await until(page, () => !document.querySelector('.annotate-alert'));
      // Started from its button by the keyboard, a failed export gives the
      // keyboard back to that button (disabled while it ran) with its alert.
      await page.focus('button[aria-label="Copy annotated image"]');
      await page.keyboard.press('Enter');
      await page.waitForSelector('.annotate-alert');
      await until(page, () => !document.querySelector('button[aria-label="Copy annotated image"]').disabled);
      await until(page, () => document.activeElement?.getAttribute('aria-label') === 'Copy annotated image');
      await clickOn(page, [box.x + 300, box.y + 180]);
      await until(page, () => !document.querySelector('.annotate-alert'));

      // The launcher opens another item: a text row and a picture that cannot be read.
      await page.evaluate(() => window.__fake.emit('annotate_source_changed', { action: null, id: 'txt' }));
      await page.waitForSelector('.annotate-alert');
      assert.equal(await page.$eval('.annotate-alert', (a) => a.textContent), 'selected item is not an image');
      assert.ok(await page.$('.annotate-loading'));
      await page.evaluate(() => window.__fake.emit('annotate_source_changed', { action: null, id: 'gone' }));
      await until(page, () => document.querySelector('.annotate-alert')?.textContent === 'Could not load the image.');
      // The same image again loads anew, with an empty drawing.
      await page.evaluate(() => window.__fake.emit('annotate_source_changed', { action: null, id: 'img' }));
      await page.waitForSelector('.annotate-stage canvas');
      assert.deepEqual(await shapes(page), []);
      assert.equal(await pressedTool(page), 'Arrow');
      assert.equal(await page.$('.annotate-alert'), null);
      // The missing picture is a 404 that the browser reports; nothing else may go wrong.
      p.problems.splice(0, p.problems.length, ...p.problems.filter((m) => !m.includes('404')));
      await finish(p);
    },
  },
  {
    name: 'a second source opened while a save waits on its dialog loads anew and saves in turn',
    async run({ open }) {
      const second = image('img2', 64, 48, { imageUrl: '/fixture/img.png' });
      const p = await openEditor(open, { width: 320, height: 200, history: [second] });
      const { page } = p;
      await p.ready();
      // The dialog stays open until the test answers it.
      await page.evaluate(() => {
        window.__answers = [];
        window.__fake.on('plugin:dialog|save', () => new Promise((ok) => window.__answers.push(ok)));
      });
      await page.keyboard.press('Control+s');
      await until(page, () => window.__answers.length === 1);
      assert.ok(await page.$eval('button[aria-label="Save PNG"]', (b) => b.disabled));
      // The launcher asks for "save as" of another image meanwhile.
      await page.evaluate(() => window.__fake.emit('annotate_source_changed', { action: 'save', id: 'img2' }));
      await until(page, () => window.__fake.callsOf('get_annotate_source').length === 2);
      await page.waitForSelector('.annotate-stage canvas');
      // Only one export at a time: the new save waits for the first to end.
      assert.equal(await page.evaluate(() => window.__answers.length), 1);
      await page.evaluate(() => window.__answers[0]('/tmp/first.png'));
      await until(page, () => window.__answers.length === 2);
      await page.evaluate(() => window.__answers[1]('/tmp/second.png'));
      await until(page, () => window.__fake.exports.length === 2);
      const [first, next] = [await exportedPng(page, 0), await exportedPng(page, 1)];
      assert.deepEqual(
        (await calls(page, 'save_annotated_png')).map((c) => c.path),
        ['/tmp/first.png', '/tmp/second.png'],
      );
      assert.deepEqual([first.width, first.height, next.width, next.height], [320, 200, 64, 48]);
      await until(page, () => !document.querySelector('button[aria-label="Save PNG"]').disabled);
      assert.equal(await page.$('.annotate-alert'), null);
      await finish(p);
    },
  },
  {
    name: 'the launcher loads the editor only for an image and opens it for annotate and save as',
    async run({ open }) {
      const chunkLoaded = (page) =>
        page.evaluate(() => performance.getEntriesByType('resource').some((e) => /\/assets\/AnnotateWindow-/.test(e.name)));
      const text = {
        mode: 'history',
        kind: 'text',
        id: 't1',
        text: 'plain words',
        copiedAt: Date.now() - 120_000,
        sourceApp: null,
        usedCount: 1,
        isPinned: false,
        hasRichText: false,
      };
      // Text only: neither the launcher nor the settings window fetches the drawing chunk.
      for (const search of ['', '?window=settings']) {
        const p = await open({ scenario: { history: [text] }, search });
        await p.page.waitForSelector(search ? '.settings-window' : '.item-row', { state: 'attached' });
        await drawn(p.page);
        assert.equal(await chunkLoaded(p.page), false, `chunk loaded for "${search}"`);
        await finish(p);
      }
      const p = await open({
        scenario: { history: [image('img', 320, 200, { thumbnailUrl: '/fixture/img.png' }), text] },
        files: { '/fixture/img.png': picture(320, 200) },
      });
      const { page } = p;
      await page.waitForSelector('.item-row');
      // The image row is selected first: the chunk is fetched ahead of time.
      await until(page, () => performance.getEntriesByType('resource').some((e) => /\/assets\/AnnotateWindow-/.test(e.name)));
      await page.keyboard.press('e');
      await until(page, () => window.__fake.callsOf('open_annotate_window').length === 1);
      await page.keyboard.press('Control+s');
      await until(page, () => window.__fake.callsOf('open_annotate_window').length === 2);
      assert.deepEqual(await calls(page, 'open_annotate_window'), [{ id: 'img' }, { id: 'img', action: 'save' }]);
      // On the text row, E is typed into the search field and opens nothing.
      await page.keyboard.press('ArrowDown');
      await page.keyboard.press('e');
      await until(page, () => document.querySelector('input[type="search"]').value === 'e');
      assert.equal((await calls(page, 'open_annotate_window')).length, 2);
      await finish(p);
    },
  },
];
