import assert from 'node:assert/strict';

const text = (id, value) => ({
  mode: 'history',
  kind: 'text',
  id,
  text: value,
  copiedAt: Date.now() - 60_000,
  sourceApp: null,
  usedCount: 1,
  isPinned: false,
  hasRichText: false,
});
const history = Array.from({ length: 6 }, (_, i) => text(`h${i + 1}`, `entry ${i + 1}`));
const SETTINGS = '?window=settings';
const WINDOW = { width: 756, height: 660 };

const fake = (page, expr) => page.evaluate(expr);
function until(page, fn, arg) {
  return page.waitForFunction(fn, arg, { timeout: 20000 });
}

async function withSettings(open, options, fn) {
  const p = await open({ search: SETTINGS, viewport: WINDOW, ...options });
  try {
    await p.page.waitForSelector('.settings-nav', { timeout: 20000 });
    await fn(p);
    assert.deepEqual(await p.violations(), [], 'no policy violation');
    assert.deepEqual(p.problems, [], 'no page error');
  } finally {
    await p.close();
  }
}

async function colour(page, value) {
  return page.evaluate((c) => {
    const d = document.createElement('div');
    d.style.color = c;
    document.body.append(d);
    const v = getComputedStyle(d).color;
    d.remove();
    return v;
  }, value);
}

export const tests = [
  {
    name: 'a lowered limit is confirmed by keyboard and deletes the items',
    async run({ open }) {
      await withSettings(open, { scenario: { history } }, async ({ page }) => {
        await page.getByRole('button', { name: 'History', exact: true }).click();
        const items = page.getByLabel('Text items');
        await items.fill('2');
        const save = page.getByRole('button', { name: 'Save', exact: true });
        await save.focus();
        await page.keyboard.press('Enter');
        const dialog = page.getByRole('dialog');
        await dialog.waitFor();
        assert.equal(await dialog.getByRole('heading').textContent(), 'Delete 4 items');
        // The safe button has the keyboard; Escape closes without saving.
        assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Cancel');
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        assert.equal(await fake(page, () => window.__fake.callsOf('save_settings').length), 0);
        assert.equal(await fake(page, () => window.__fake.settingsVisible), true);

        await save.focus();
        await page.keyboard.press('Enter');
        await dialog.waitFor();
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Delete and save');
        // The keyboard stays in the dialog.
        await page.keyboard.press('Tab');
        assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Cancel');
        await page.keyboard.press('Shift+Tab');
        assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Delete and save');
        await page.keyboard.press('Enter');
        await until(page, () => window.__fake.settingsVisible === false);
        assert.deepEqual(
          await fake(page, () => window.__fake.callsOf('save_settings').map((a) => [a.confirmDelete, a.input.maxTextItems])),
          [[true, 2]],
        );
        assert.deepEqual(await fake(page, () => window.__fake.history.map((i) => i.id)), ['h1', 'h2']);
      });
    },
  },
  {
    name: 'dialogs by mouse, clearing history and the backend message on a failed save',
    async run({ open }) {
      await withSettings(open, { scenario: { history } }, async ({ page }) => {
        await page.getByRole('button', { name: 'Data', exact: true }).click();
        assert.equal(await page.getByRole('button', { name: 'Clear snippets' }).isDisabled(), true);
        await page.getByRole('button', { name: 'Clear history' }).click();
        const dialog = page.getByRole('dialog');
        assert.equal(await dialog.getByRole('heading').textContent(), 'Clear all History');
        await dialog.getByRole('button', { name: 'Cancel' }).click();
        await dialog.waitFor({ state: 'detached' });
        await page.getByRole('button', { name: 'Clear history' }).click();
        await dialog.getByRole('button', { name: 'Delete' }).click();
        await dialog.waitFor({ state: 'detached' });
        assert.equal(await fake(page, () => window.__fake.history.length), 0);
        assert.equal(await page.getByRole('button', { name: 'Clear history' }).isDisabled(), true);

        await page.getByRole('button', { name: 'History', exact: true }).click();
        await page.getByLabel('Text items').fill('9000');
        await page.getByRole('button', { name: 'Save', exact: true }).click();
        await until(page, () => document.querySelector('.settings-footer .settings-error'));
        assert.equal(
          await page.locator('.settings-footer .settings-error').textContent(),
          'Could not save settings: max_text_items must be between 1 and 5000',
        );
      });
    },
  },
  {
    name: 'recording a hotkey from real key presses, cancelled by Escape without closing the window',
    async run({ open }) {
      await withSettings(open, {}, async ({ page }) => {
        await page.getByRole('button', { name: 'Shortcuts', exact: true }).click();
        const field = page.getByLabel('Launch shortcut keys');
        await field.click();
        assert.equal(await field.inputValue(), 'Press keys...');
        assert.equal(await fake(page, () => window.__fake.capturing), true);
        await page.keyboard.press('Escape');
        // The stored Cmd+Shift+Space comes back, shown with this desktop's name of the key.
        assert.equal(await field.inputValue(), 'Super+Shift+Space');
        assert.equal(await fake(page, () => window.__fake.settingsVisible), true);
        await field.click();
        await page.keyboard.down('Shift');
        await page.keyboard.down('Meta');
        assert.equal(await page.locator('#launch-hotkey-message').textContent(), 'Press a key other than modifier keys.');
        await page.keyboard.press('Space');
        await page.keyboard.up('Meta');
        await page.keyboard.up('Shift');
        assert.equal(await field.inputValue(), 'Shift+Super+Space');
        assert.equal(await fake(page, () => window.__fake.capturing), false);
        await page.getByRole('button', { name: 'Save', exact: true }).click();
        await until(page, () => window.__fake.settings.launchHotkey === 'Shift+Super+Space');
      });
    },
  },
  {
    name: 'the panel sits centred with its tokens in both themes and all three languages',
    async run({ open }) {
      const cases = [
        ['light', 'en', 'Settings', 'rgb(247, 248, 250)', 'rgb(238, 240, 243)', 'rgb(46, 91, 230)'],
        ['dark', 'en', 'Settings', 'rgb(21, 23, 27)', 'rgb(15, 16, 19)', 'rgb(125, 155, 255)'],
        ['light', 'ja', '設定', 'rgb(247, 248, 250)', 'rgb(238, 240, 243)', 'rgb(46, 91, 230)'],
        ['dark', 'zh-Hans', '设置', 'rgb(21, 23, 27)', 'rgb(15, 16, 19)', 'rgb(125, 155, 255)'],
        ['light', 'zh-Hans', '设置', 'rgb(247, 248, 250)', 'rgb(238, 240, 243)', 'rgb(46, 91, 230)'],
        ['dark', 'ja', '設定', 'rgb(21, 23, 27)', 'rgb(15, 16, 19)', 'rgb(125, 155, 255)'],
      ];
      for (const [theme, language, title, bg, nav, accent] of cases) {
        await withSettings(open, { scenario: { settings: { theme, language } } }, async ({ page }) => {
          await until(page, (t) => document.querySelector('.settings-nav-title')?.textContent === t, title);
          const seen = await page.evaluate(() => {
            const panel = document.querySelector('.settings-window');
            const r = panel.getBoundingClientRect();
            return {
              dark: document.documentElement.classList.contains('dark'),
              rect: [r.x, r.y, r.width, r.height],
              bg: getComputedStyle(panel).backgroundColor,
              nav: getComputedStyle(document.querySelector('.settings-nav')).backgroundColor,
              icon: getComputedStyle(document.querySelector('.settings-nav-item[data-active="true"] .settings-nav-icon')).color,
              labels: [...document.querySelectorAll('.settings-nav-item')].map((b) => b.textContent),
            };
          });
          assert.equal(seen.dark, theme === 'dark');
          assert.deepEqual(seen.rect, [48, 50, 660, 560]);
          assert.equal(seen.bg, bg);
          assert.equal(seen.nav, nav);
          assert.equal(seen.icon, accent);
          assert.equal(seen.labels.length, 6);
          assert.ok(seen.labels.every((l) => l && !l.startsWith('settings.')), seen.labels.join());
          // Every visible text of every section comes from the table of the language.
          for (const label of seen.labels) {
            await page.getByRole('button', { name: label, exact: true }).click();
            const raw = await page.evaluate(() =>
              [...document.querySelectorAll('.settings-window *')]
                .flatMap((e) => [...e.childNodes].filter((n) => n.nodeType === 3).map((n) => n.textContent))
                .filter((t) => /\b(settings|license|common|launcher)\.[a-zA-Z]/.test(t)),
            );
            assert.deepEqual(raw, [], `untranslated keys in ${label}`);
          }
          assert.equal(await colour(page, theme === 'dark' ? '#15171B' : '#F7F8FA'), bg);
        });
      }
    },
  },
  {
    name: 'the licences of the bundled packages and the program are listed and read by keyboard',
    async run({ open }) {
      await withSettings(open, {}, async ({ page }) => {
        await page.getByRole('button', { name: 'About', exact: true }).click();
        const names = await page.locator('.license-row-name').allTextContents();
        for (const name of ['react', 'react-dom', 'scheduler', 'lucide-react', 'konva', 'react-konva', 'tavik']) assert.ok(names.includes(name), names.join());
        assert.equal(names.at(-1) === 'tavik' || names.includes('tavik'), true);
        const list = page.getByRole('listbox', { name: 'Packages' });
        await list.focus();
        await page.keyboard.press('ArrowDown');
        const selected = await page.locator('.license-row[data-selected="true"] .license-row-name').textContent();
        assert.equal(selected, names[1]);
        const body = await page.locator('.license-detail-body').textContent();
        assert.ok(body.length > 200 && body.endsWith('\n'));
        const own = names.indexOf('tavik');
        await page.locator('.license-row').nth(own).click();
        assert.match(await page.locator('.license-detail-body').textContent(), /^MIT License/);
      });
    },
  },
];
