import assert from 'node:assert/strict';
import { isDeepStrictEqual } from 'node:util';
import { setTimeout as sleep } from 'node:timers/promises';
import { decodePng } from './harness.mjs';

const now = Date.now();
const text = (id, value, extra = {}) => ({
  mode: 'history',
  kind: 'text',
  id,
  text: value,
  copiedAt: now - 120_000,
  sourceApp: 'org.example.Editor',
  usedCount: 1,
  isPinned: false,
  hasRichText: false,
  ...extra,
});

const history = [
  text('h1', 'alpha first entry'),
  text('h2', '{"name":"tavik","tags":[1,2]}'),
  text('h3', 'beta second entry\nwith a second line'),
  text('h4', 'https://example.com/page'),
  text('h5', 'gamma\tdelta\n1\t2'),
  text('h6', '<b>not bold</b> & <script>x</script>'),
];

const calls = (page, cmd) => page.evaluate((c) => window.__fake.callsOf(c), cmd);

async function withPage(open, options, fn) {
  const p = await open(options);
  try {
    await p.page.waitForSelector('.item-row, .launcher-empty');
    await fn(p);
    assert.deepEqual(await p.violations(), [], 'no policy violation');
    assert.deepEqual(p.problems, [], 'no page error');
  } finally {
    await p.close();
  }
}

/** Waits for a condition in the page, bounded. */
function until(page, fn, arg) {
  return page.waitForFunction(fn, arg, { timeout: 20000 });
}

/** Waits, bounded, until what `fn` reads in the page equals `want`; fails with the last value read. */
async function untilSeen(page, fn, want, arg) {
  const deadline = Date.now() + 20000;
  let last;
  for (;;) {
    last = await page.evaluate(fn, arg);
    if (isDeepStrictEqual(last, want) || Date.now() > deadline) break;
    await sleep(20);
  }
  assert.deepEqual(last, want);
}

/** The rounded box of the first element that matches a selector. */
const boxOf = (selector) => {
  const r = document.querySelector(selector)?.getBoundingClientRect();
  return r ? { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) } : null;
};

/**
 * Records the size of every animation frame's palette while it is pinned, so
 * that a test can tell whether a drawn frame ever showed the shelf at another
 * size than its own.
 */
const recordPinnedFrames = (page) =>
  page.evaluate(() => {
    window.__pinnedFrames = [];
    const frame = () => {
      const palette = document.querySelector('.palette');
      if (palette?.dataset.pinned === 'true') {
        const r = palette.getBoundingClientRect();
        window.__pinnedFrames.push([Math.round(r.width), Math.round(r.height)]);
      }
      if (window.__pinnedFrames.length < 10) requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });

export const tests = [
  {
    name: 'the policy is enforced and would report an inline script',
    async run({ open }) {
      const p = await open({ scenario: { history } });
      try {
        await p.page.waitForSelector('.item-row');
        await p.page.evaluate(() => {
          const s = document.createElement('script');
          s.textContent = 'window.__ran = true';
          document.head.append(s);
        });
        await until(p.page, () => window.__csp_violations.length > 0);
        assert.equal(await p.page.evaluate(() => window.__ran), undefined);
      } finally {
        await p.close();
      }
    },
  },
  {
    name: 'typing searches, arrows and Enter paste the chosen item',
    async run({ open }) {
      await withPage(open, { scenario: { history } }, async ({ page }) => {
        await untilSeen(page, () => document.activeElement?.getAttribute('type'), 'search');
        await page.keyboard.type('entry');
        await until(page, () => document.querySelectorAll('.item-row').length === 2);
        const marks = await page.$$eval('.item-row-match', (els) => els.map((e) => e.textContent));
        assert.deepEqual(marks, ['entry', 'entry']);
        const searches = await calls(page, 'search_items');
        assert.deepEqual(
          searches.map((a) => a.query),
          ['', 'e', 'en', 'ent', 'entr', 'entry'],
        );
        await page.keyboard.press('ArrowDown');
        await until(page, () => document.querySelector('.item-row[data-selected="true"]')?.id === 'launcher-row-h3');
        await page.keyboard.press('Enter');
        await until(page, () => window.__fake.callsOf('paste_item').length === 1);
        assert.deepEqual(await calls(page, 'paste_item'), [{ mode: 'history', id: 'h3', paste: true, asPlainText: false }]);
      });
    },
  },
  {
    name: 'rows show data as text and the row menu works',
    async run({ open }) {
      await withPage(open, { scenario: { history } }, async ({ page }) => {
        const shown = await page.$eval('#launcher-row-h6 .item-row-text', (e) => e.textContent);
        assert.equal(shown, '<b>not bold</b> & <script>x</script>');
        assert.equal(await page.$$eval('.item-row b, .item-row script', (e) => e.length), 0);
        const row = await page.$('#launcher-row-h4');
        const box = await row.boundingBox();
        await page.mouse.click(box.x + 40, box.y + box.height / 2, { button: 'right' });
        await page.waitForSelector('#row-context-menu');
        await until(page, () => getComputedStyle(document.getElementById('row-context-menu')).visibility === 'visible');
        const menu = await page.$eval('#row-context-menu', (m) => {
          const r = m.getBoundingClientRect();
          return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, items: m.querySelectorAll('.row-menu-item').length };
        });
        assert.equal(menu.items, 6);
        assert.ok(menu.right <= 1200 - 8 && menu.bottom <= 800 - 8 && menu.left >= 8 && menu.top >= 8, JSON.stringify(menu));
        await page.keyboard.press('ArrowDown');
        await page.keyboard.press('ArrowDown');
        await until(page, () => document.querySelector('.row-menu-item[data-active="true"]')?.id === 'row-menu-copy');
        await page.keyboard.press('Enter');
        const toast = () => document.querySelector('.copy-toast[data-kind="copied"] .copy-toast-title')?.textContent;
        await untilSeen(page, toast, 'Copied');
        await until(page, () => window.__fake.callsOf('paste_item').length === 1);
        assert.deepEqual(await calls(page, 'paste_item'), [{ mode: 'history', id: 'h4', paste: false, asPlainText: false }]);
        // The menu's delete entry, by mouse.
        await page.mouse.click(box.x + 40, box.y + box.height / 2, { button: 'right' });
        await page.click('#row-menu-delete');
        await until(page, () => !document.getElementById('launcher-row-h4'));
        assert.equal(await page.$('#row-context-menu'), null);
      });
    },
  },
  {
    name: 'both themes and all three languages render',
    async run({ open }) {
      const cases = [
        ['light', 'en', 'Search history', 'rgb(247, 248, 250)'],
        ['dark', 'en', 'Search history', 'rgb(21, 23, 27)'],
        ['light', 'ja', '履歴を検索', 'rgb(247, 248, 250)'],
        ['dark', 'ja', '履歴を検索', 'rgb(21, 23, 27)'],
        ['light', 'zh-Hans', '搜索历史', 'rgb(247, 248, 250)'],
        ['dark', 'zh-Hans', '搜索历史', 'rgb(21, 23, 27)'],
      ];
      for (const [theme, language, placeholder, bg] of cases) {
        await withPage(open, { scenario: { history, settings: { theme, language } } }, async ({ page }) => {
          await until(page, (p) => document.querySelector('input[type="search"]')?.placeholder === p, placeholder);
          const seen = await page.evaluate(() => ({
            dark: document.documentElement.classList.contains('dark'),
            lang: document.documentElement.lang,
            bg: getComputedStyle(document.documentElement).getPropertyValue('--bg').trim(),
            card: getComputedStyle(document.querySelector('.preview-panel')).backgroundColor,
          }));
          assert.equal(seen.dark, theme === 'dark');
          assert.equal(seen.lang, language);
          const probe = await page.evaluate((c) => {
            const d = document.createElement('div');
            d.style.color = c;
            document.body.append(d);
            const v = getComputedStyle(d).color;
            d.remove();
            return v;
          }, seen.bg);
          assert.equal(probe, bg);
          assert.equal(seen.card, theme === 'dark' ? 'rgb(28, 30, 35)' : 'rgb(255, 255, 255)');
        });
      }
    },
  },
  {
    name: 'a system theme follows the system appearance',
    async run({ open }) {
      await withPage(open, { scenario: { history, settings: { theme: 'system' } }, colorScheme: 'dark' }, async ({ page }) => {
        await until(page, () => document.documentElement.classList.contains('dark'));
        await page.emulateMedia({ colorScheme: 'light' });
        await until(page, () => !document.documentElement.classList.contains('dark'));
      });
    },
  },
  {
    name: 'the palette sits where the layout puts it and nothing overlaps',
    async run({ open }) {
      await withPage(open, { scenario: { history, settings: { theme: 'light', language: 'ja' } } }, async ({ page }) => {
        await untilSeen(page, boxOf, { x: 170, y: 104, w: 860, h: 540 }, '.palette');
        await untilSeen(page, () => document.querySelector('input[type="search"]')?.placeholder, '履歴を検索');
        const layout = await page.evaluate(() => {
          const r = (sel) => document.querySelector(sel).getBoundingClientRect();
          const hints = [...document.querySelectorAll('.panel-footer .shortcut-hint')]
            .map((h) => h.getBoundingClientRect())
            .filter((b) => b.top < r('.panel-footer').bottom && b.height > 0 && b.top >= r('.panel-footer').top);
          const texts = [...document.querySelectorAll('.item-row-text')].map((t) => {
            const row = t.closest('.item-row').getBoundingClientRect();
            const b = t.getBoundingClientRect();
            return b.right <= row.right + 0.5 && b.left >= row.left;
          });
          return {
            side: r('.side-panel').width,
            settings: r('.panel-settings'),
            hints: hints.map((b) => ({ left: b.left, right: b.right })),
            textsInside: texts,
            pane: r('.preview-panel'),
          };
        });
        assert.equal(layout.side, 340);
        for (const h of layout.hints) assert.ok(h.right <= layout.settings.left, 'a hint runs under the settings button');
        assert.ok(layout.textsInside.every(Boolean), 'a summary runs out of its row');
        assert.ok(layout.pane.left >= 170 + 340 && layout.pane.right <= 170 + 860, 'the preview pane leaves the palette');
        // The first frame's pixels: the palette's ground inside, the transparent window outside.
        const shot = await page.screenshot({ omitBackground: true, clip: { x: 0, y: 0, width: 1200, height: 800 } });
        const png = decodePng(shot);
        const inside = png.pixel(180, 630);
        const outside = png.pixel(60, 60);
        assert.equal(outside[3], 0, 'the window outside the palette is transparent');
        assert.ok(inside[3] === 255 && inside[0] > 225 && inside[2] > 230, `palette ground ${inside}`);
      });
    },
  },
  {
    name: 'the selected row stays in view while the arrows walk a long list',
    async run({ open }) {
      const many = Array.from({ length: 40 }, (_, i) => text(`m${i}`, `row number ${i}`));
      await withPage(open, { scenario: { history: many } }, async ({ page }) => {
        const inView = () =>
          page.evaluate(() => {
            const list = document.querySelector('.item-list').getBoundingClientRect();
            const row = document.querySelector('.item-row[data-selected="true"] .item-row-head').getBoundingClientRect();
            return row.top >= list.top - 0.5 && row.bottom <= list.bottom + 0.5;
          });
        for (let i = 0; i < 30; i++) await page.keyboard.press('ArrowDown');
        await until(page, () => document.querySelector('.item-row[data-selected="true"]')?.id === 'launcher-row-m30');
        assert.equal(await inView(), true);
        assert.ok((await page.$eval('.item-list', (l) => l.scrollTop)) > 0);
        for (let i = 0; i < 25; i++) await page.keyboard.press('ArrowUp');
        await until(page, () => document.querySelector('.item-row[data-selected="true"]')?.id === 'launcher-row-m5');
        assert.equal(await inView(), true);
      });
    },
  },
  {
    name: 'the pinned shelf is narrow, numbered and pastes by click',
    async run({ open }) {
      await withPage(open, { scenario: { history } }, async ({ page }) => {
        await recordPinnedFrames(page);
        await page.keyboard.press('Control+d');
        await untilSeen(page, boxOf, { x: 170, y: 104, w: 340, h: 640 }, '.palette');
        await until(page, () => window.__pinnedFrames.length >= 10);
        // Every frame drawn since the shelf began shows it at its own size.
        const frames = await page.evaluate(() => window.__pinnedFrames);
        assert.deepEqual(frames.filter(([w, h]) => w !== 340 || h !== 640), [], 'frames of the shelf at another size');
        const chips = () => [...document.querySelectorAll('.item-row-number-chip')].map((e) => e.textContent);
        await untilSeen(page, chips, ['1', '2', '3', '4', '5', '6']);
        await page.click('#launcher-row-h2', { modifiers: ['Shift'] });
        const pasted = () => /, Pasted$/.test(document.getElementById('launcher-row-h2')?.getAttribute('aria-label') ?? '');
        await untilSeen(page, pasted, true);
        assert.equal(await page.$eval('#launcher-row-h2', (r) => r.dataset.pasted), 'true');
        assert.deepEqual(await calls(page, 'paste_pinned_item'), [
          { mode: 'history', id: 'h2', asPlainText: true, source: 'click' },
        ]);
      });
    },
  },
  {
    name: 'a snippet is written in the dialog and shown masked',
    async run({ open }) {
      await withPage(open, { scenario: { history } }, async ({ page }) => {
        await page.keyboard.press('Tab');
        await untilSeen(page, () => document.querySelector('input[type="search"]')?.placeholder, 'Search snippets');
        await page.click('#launcher-add-snippet');
        await untilSeen(page, () => document.activeElement?.className, 'snippet-title-input');
        await page.keyboard.type('Door code');
        await page.click('.snippet-body-box textarea');
        await page.keyboard.type('1234');
        await page.click('.snippet-secret-switch');
        await page.keyboard.press('Control+Enter');
        await until(page, () => !document.querySelector('.snippet-panel'));
        const chosen = () => [
          document.querySelector('.item-row[data-selected="true"] .item-row-text')?.textContent,
          document.activeElement?.getAttribute('type'),
        ];
        await untilSeen(page, chosen, ['Door code', 'search']);
        assert.equal(await page.$eval('.preview-text', (e) => e.textContent), '••••••');
        assert.equal(await page.evaluate(() => document.body.innerText.includes('1234')), false);
      });
    },
  },
  {
    name: 'hints, labels and counts stay in view with a wide fallback font, in every language',
    async run({ open }) {
      // The widest common fallback faces stand in for whatever a desktop lacks.
      const many = Array.from({ length: 14 }, (_, i) => text(`m${i}`, `entry number ${i} with some words`));
      const newCopies = { en: '12 new copies · Add', ja: '新しいコピー 12 件 · 追加', 'zh-Hans': '12 条新复制 · 添加' };
      const states = [];
      for (const language of ['en', 'ja', 'zh-Hans']) {
        states.push(
          { name: `launcher (${language})`, language, pinned: false, fresh: 0 },
          { name: `shelf (${language})`, language, pinned: true, fresh: 0 },
          { name: `shelf with new copies (${language})`, language, pinned: true, fresh: 12 },
        );
      }
      for (const state of states) {
        const settings = { language: state.language };
        await withPage(open, { scenario: { history: many, settings } }, async ({ page }) => {
          await page.evaluate(() => {
            document.documentElement.style.setProperty('--font-main', '"DejaVu Sans", sans-serif');
            document.documentElement.style.setProperty('--font-mono', '"DejaVu Sans Mono", monospace');
          });
          if (state.pinned) {
            await page.keyboard.press('Control+d');
            await untilSeen(page, boxOf, { x: 170, y: 104, w: 340, h: 640 }, '.palette');
          }
          for (let i = 0; i < state.fresh; i++) await page.evaluate((n) => window.__fake.copy(`fresh ${n}`), i);
          const fresh = () => document.querySelector('.subbar-new-copies')?.textContent;
          if (state.fresh) await untilSeen(page, fresh, newCopies[state.language]);
          const out = await page.evaluate(() => {
            const clipped = [];
            const selector =
              '.shortcut-hint, .panel-footer-status, .panel-settings, .subbar-count, .subbar-new-copies, ' +
              '.history-filter-option, .mode-tab, .panel-pin, .panel-close, .item-row-meta, .item-row-number-chip';
            for (const el of document.querySelectorAll(selector)) {
              const r = el.getBoundingClientRect();
              const list = el.closest('.item-list')?.getBoundingClientRect();
              if (list && (r.top < list.top || r.bottom > list.bottom)) continue;
              // Every ancestor that clips must hold the whole element.
              for (let a = el.parentElement; a; a = a.parentElement) {
                const style = getComputedStyle(a);
                if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
                const b = a.getBoundingClientRect();
                const vertical = a.classList.contains('item-list');
                if (r.left < b.left - 0.5 || r.right > b.right + 0.5 || (!vertical && (r.top < b.top - 0.5 || r.bottom > b.bottom + 0.5))) {
                  clipped.push(`${el.className} "${el.textContent}" in ${a.className}`);
                  break;
                }
              }
              if (el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) clipped.push(`${el.className} "${el.textContent}" cut`);
              if (el.scrollHeight > el.clientHeight + 1 && el.clientHeight > 0) clipped.push(`${el.className} "${el.textContent}" cut below`);
            }
            // The search field has room for at least the first word of its placeholder.
            const input = document.querySelector('.search-bar input');
            const ctx = document.createElement('canvas').getContext('2d');
            const style = getComputedStyle(input);
            ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
            const field = input.getBoundingClientRect().width - ctx.measureText(input.placeholder.split(' ')[0]).width;
            const widths = [...document.querySelectorAll('.panel-footer > *, .panel-footer-hints > *, .panel-header > *, .mode-tab, .search-bar > *')].map(
              (e) => `${e.className}:${Math.round(e.getBoundingClientRect().width)}`,
            );
            return { clipped, field, widths };
          });
          assert.deepEqual(out.clipped, [], `${state.name} ${out.widths.join(' ')}`);
          assert.ok(out.field >= 0, `${state.name}: the search field is ${-out.field}px too narrow ${out.widths.join(' ')}`);
        });
      }
    },
  },
];
