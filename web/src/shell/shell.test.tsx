import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import { formatMessage, I18nProvider, lookup, lookupPlural, resolveViewLanguage, useI18n } from './i18n';
import { en, ja, pluralTexts, zhHans } from './texts';
import { installTooltips, placeTooltip } from './tooltips';
import { suppressContextMenu } from './contextMenu';
import { detectPlatform, formatAriaShortcut, formatKeyLabel, hasPrimaryModifier, isImeComposing, withKeyHint } from './platform';
import { createThemeController, watchThemeSetting } from './theme';
import { Bridge, setBridge } from './bridge';
import { FakeBackend } from '../testing/fakeBackend';
import { installMatchMedia } from '../testing/matchMedia';

function useFake(backend = new FakeBackend()) {
  setBridge(new Bridge(backend));
  return backend;
}

const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe('language', () => {
  it.each<[string, string | null, string]>([
    ['system', 'ja-JP', 'ja'],
    ['system', 'zh-Hans-CN', 'zh-Hans'],
    ['system', 'zh-CN', 'zh-Hans'],
    ['system', 'ZH-sg', 'zh-Hans'],
    ['system', 'zh-TW', 'en'],
    ['system', 'zh-Hant', 'en'],
    ['system', 'zh', 'en'],
    ['system', null, 'en'],
    ['system', '', 'en'],
    ['system', 'de-DE', 'en'],
    ['en', 'ja-JP', 'en'],
    ['zh-Hans', 'en-US', 'zh-Hans'],
  ])('%s with locale %j gives %s', (preference, locale, language) => {
    expect(resolveViewLanguage(preference, locale)).toBe(language);
  });

  it.each([
    [en['launcher.empty.searchHistory'], { q: '{count}' }, 'No history matches "{count}"'],
    ['{n} of {m}', { n: 1 }, '1 of {m}'],
    ['{a}{a} {b_2} {not-a-name}', { a: 'x', b_2: 0 }, 'xx 0 {not-a-name}'],
    ['{toString}', {}, '{toString}'],
  ])('formatMessage(%j)', (template, values, text) => {
    expect(formatMessage(template, values)).toBe(text);
  });

  it('shows a missing key as itself, with no fall-back to English', () => {
    expect(lookup('ja', 'launcher.no.such.key')).toBe('launcher.no.such.key');
    expect(lookup('ja', 'common.cancel')).toBe('キャンセル');
  });
});

describe('text tables', () => {
  const productTexts = new Set([
    'launcher.shell.label',
    'settings.autostart.notPackaged',
    'settings.autostart.blockedByUser',
    'settings.autostart.blockedByUserMac',
    'settings.general.autostartHelp',
    'settings.general.autostartHelpMac',
  ]);

  it('hold the same 210 keys in the same order with the same placeholders', () => {
    const keys = Object.keys(en);
    expect(keys).toHaveLength(210);
    for (const table of [ja, zhHans]) {
      expect(Object.keys(table)).toEqual(keys);
      for (const key of keys) expect(placeholders(table[key as keyof typeof en]), key).toEqual(placeholders(en[key as keyof typeof en]));
    }
  });

  it('name the product only where the wording needs it', () => {
    for (const [language, table] of [['en', en], ['ja', ja], ['zh-Hans', zhHans]] as const) {
      for (const [key, text] of Object.entries(table)) {
        const expected = productTexts.has(key) || (language === 'en' && key === 'launcher.accessibility.message');
        expect(text.includes('tavik'), `${language} ${key}`).toBe(expected);
      }
    }
  });

  it('use equal one and other counts outside English', () => {
    expect(ja['launcher.count.one']).toBe(ja['launcher.count.other']);
    expect(zhHans['launcher.count.one']).toBe(zhHans['launcher.count.other']);
  });
});

describe('counted texts', () => {
  it.each<[string, string, Record<string, unknown>, string]>([
    ['en', 'launcher.pin.newCopies', { n: 1 }, '1 new copy · Add'],
    ['en', 'launcher.pin.newCopies', { n: 0 }, '0 new copies · Add'],
    ['en', 'launcher.pin.newCopies', { n: 2 }, '2 new copies · Add'],
    ['en', 'launcher.kind.lines', { n: 1 }, '1 line'],
    ['en', 'snippet.charCount', { count: 1 }, '1 char'],
    ['en', 'settings.deleteConfirm.body', { textCount: 1, imageCount: 3 }, en['settings.deleteConfirm.body'].replace('text items', 'text item')],
    ['en', 'settings.deleteConfirm.body', { textCount: 2, imageCount: 3 }, en['settings.deleteConfirm.body']],
    // A count that is not a number keeps the table's form.
    ['en', 'launcher.pin.newCopies', { n: '1' }, en['launcher.pin.newCopies']],
    ['ja', 'launcher.pin.newCopies', { n: 1 }, ja['launcher.pin.newCopies']],
    ['zh-Hans', 'license.summary', { count: 1 }, zhHans['license.summary']],
  ])('%s %s with %o', (language, key, values, expected) => {
    expect(formatMessage(lookupPlural(language as 'en', key, values), values)).toBe(formatMessage(expected, values));
  });

  it('keep the placeholders of the table text in every form', () => {
    for (const [key, plural] of Object.entries(pluralTexts.en ?? {})) {
      for (const form of Object.values(plural!.forms)) {
        expect(placeholders(form), key).toEqual(placeholders(en[key as keyof typeof en]));
      }
      for (const name of plural!.by) expect(placeholders(en[key as keyof typeof en]), key).toContain(name);
    }
  });
});

describe('tooltips', () => {
  const view = { width: 340, height: 640 };
  it.each<[string, { left: number; top: number; right: number; bottom: number }, boolean, { left: number; top: number }]>([
    ['below the right edge', { left: 200, top: 100, right: 228, bottom: 128 }, false, { left: 128, top: 134 }],
    ['held inside the left edge', { left: 10, top: 100, right: 30, bottom: 120 }, false, { left: 4, top: 126 }],
    ['above when asked', { left: 200, top: 600, right: 228, bottom: 628 }, true, { left: 128, top: 574 }],
    ['above when there is no room below', { left: 200, top: 610, right: 228, bottom: 638 }, false, { left: 128, top: 584 }],
    ['below when there is no room above', { left: 300, top: 2, right: 330, bottom: 30 }, true, { left: 230, top: 36 }],
  ])('go %s', (_name, box, above, expected) => {
    expect(placeTooltip(box, 100, 20, view, above)).toEqual(expected);
  });

  it('show the text of the element under the pointer in one box at the top of the page', () => {
    const stop = installTooltips();
    document.body.insertAdjacentHTML('beforeend', '<div id="clip" style="overflow:hidden"><button data-tooltip="Close  Esc">x</button></div>');
    const button = document.querySelector('#clip button')!;
    button.dispatchEvent(new MouseEvent('mouseover', { bubbles: true }));
    const tip = document.querySelector('body > .tooltip')!;
    expect(tip.textContent).toBe('Close  Esc');
    expect(tip.getAttribute('data-shown')).toBe('true');
    button.dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body }));
    expect(tip.hasAttribute('data-shown')).toBe(false);
    stop();
    document.getElementById('clip')!.remove();
    expect(document.querySelector('.tooltip')).toBeNull();
  });
});

describe('context menu', () => {
  it.each<[string, string, boolean]>([
    ['the bare page', '<div id="t"></div>', false],
    ['a button', '<button id="t">x</button>', false],
    ['a select', '<select id="t"><option>1</option></select>', false],
    ['a text input', '<input id="t" type="text">', true],
    ['a search field', '<input id="t" type="search">', true],
    ['a text area', '<textarea id="t"></textarea>', true],
  ])("of the web view is suppressed on %s unless it is a field", (_name, html, kept) => {
    const stop = suppressContextMenu();
    document.body.insertAdjacentHTML('beforeend', `<div id="box">${html}</div>`);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById('t')!.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(!kept);
    stop();
    const after = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.getElementById('t')!.dispatchEvent(after);
    expect(after.defaultPrevented).toBe(false);
    document.getElementById('box')!.remove();
  });
});

describe('I18nProvider', () => {
  function Probe() {
    const { language, preference, t } = useI18n();
    return <p data-testid="probe">{`${language}|${preference}|${t('common.settings')}`}</p>;
  }

  it('starts in English, loads the language, follows settings_updated and sets the root language', async () => {
    const backend = useFake(new FakeBackend({ settings: { language: 'system' }, locale: 'zh-CN' }));
    render(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
    expect(screen.getByTestId('probe').textContent).toBe('en|system|Settings');
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('zh-Hans|system|设置'));
    expect(document.documentElement.lang).toBe('zh-Hans');
    await waitFor(() => expect(backend.listenerCount('settings_updated')).toBe(1));
    backend.settings.language = 'ja';
    act(() => backend.emit('settings_updated'));
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('ja|ja|設定'));
    expect(document.documentElement.lang).toBe('ja');
    backend.fail('get_system_locale');
    act(() => backend.emit('settings_updated'));
    await waitFor(() => expect(screen.getByTestId('probe').textContent).toBe('en|system|Settings'));
    expect(document.documentElement.lang).toBe('en');
  });

  it('gives the subscription back on unmount, also before it is confirmed', async () => {
    const backend = useFake();
    const view = render(
      <I18nProvider>
        <Probe />
      </I18nProvider>,
    );
    view.unmount();
    await waitFor(() => expect(backend.callsOf('plugin:event|unlisten')).toHaveLength(1));
    expect(backend.listenerCount()).toBe(0);
  });
});

describe('shortcut texts', () => {
  it.each<[string, string, string]>([
    ['Mod+Shift+V', '⇧⌘V', 'Ctrl+Shift+V'],
    ['Ctrl+Alt+1〜9', '⌃⌥1〜9', 'Ctrl+Alt+1〜9'],
    ['Cmd+Shift+Space', '⇧⌘Space', 'Super+Shift+Space'],
    ['Win+Alt+K', '⌥⌘K', 'Super+Alt+K'],
    ['Meta+Shift+Space', '⇧⌘Space', 'Super+Shift+Space'],
    ['Shift+Super+K', '⇧⌘K', 'Shift+Super+K'],
    ['Shift+Option+Control+Cmd+K', '⌃⌥⇧⌘K', 'Shift+Option+Control+Super+K'],
    ['Mod+Enter', '⌘Enter', 'Ctrl+Enter'],
    ['Del', 'Del', 'Del'],
    ['Esc', 'Esc', 'Esc'],
  ])('%s reads %s on a Mac and %s elsewhere', (text, mac, other) => {
    expect(formatKeyLabel(text, 'mac')).toBe(mac);
    expect(formatKeyLabel(text, 'other')).toBe(other);
  });

  it.each<[string, string, string]>([
    ['Del', 'Delete', 'Delete'],
    ['Mod+Enter', 'Meta+Enter', 'Control+Enter'],
    ['Cmd+K', 'Meta+K', 'Super+K'],
    ['Win+Shift+Space', 'Win+Shift+Space', 'Super+Shift+Space'],
    ['Meta+K', 'Meta+K', 'Super+K'],
    ['Ctrl+Alt+3', 'Control+Alt+3', 'Control+Alt+3'],
    ['Shift+Space', 'Shift+Space', 'Shift+Space'],
  ])('aria shortcut of %s', (text, mac, other) => {
    expect(formatAriaShortcut(text, 'mac')).toBe(mac);
    expect(formatAriaShortcut(text, 'other')).toBe(other);
  });

  it('tells the platform and its primary modifier', () => {
    expect(detectPlatform('Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)')).toBe('mac');
    expect(detectPlatform('Mozilla/5.0 (X11; Linux x86_64)')).toBe('other');
    const ctrl = { ctrlKey: true, metaKey: false };
    expect(hasPrimaryModifier(ctrl, 'other')).toBe(true);
    expect(hasPrimaryModifier(ctrl, 'mac')).toBe(false);
    expect(isImeComposing({ keyCode: 229 })).toBe(true);
    expect(isImeComposing({ nativeEvent: { isComposing: true } })).toBe(true);
    expect(isImeComposing({ keyCode: 13 })).toBe(false);
    expect(withKeyHint('Pin', 'Ctrl+D')).toBe('Pin  Ctrl+D');
    expect(withKeyHint('Pin', null)).toBe('Pin');
  });
});

describe('theme', () => {
  it('applies light and dark, and follows the system only while the preference is system', () => {
    const media = installMatchMedia(false);
    const system = createThemeController();
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    media.set(true);
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    system.dispose();
    const light = createThemeController('light');
    media.set(false);
    media.set(true);
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    expect(light.resolved).toBe('light');
    createThemeController('dark');
    expect(document.documentElement.classList.contains('dark')).toBe(true);
    expect(media.listenerCount()).toBe(0);
  });

  it('changes the theme on settings_updated only when the preference changed', async () => {
    const media = installMatchMedia(true);
    const backend = useFake(new FakeBackend({ settings: { theme: 'light' } }));
    const stop = watchThemeSetting('light');
    expect(document.documentElement.classList.contains('dark')).toBe(false);
    await waitFor(() => expect(backend.listenerCount('settings_updated')).toBe(1));
    backend.settings.theme = 'system';
    backend.emit('settings_updated');
    await waitFor(() => expect(document.documentElement.classList.contains('dark')).toBe(true));
    expect(media.listenerCount()).toBe(1);
    backend.fail('get_settings');
    backend.emit('settings_updated');
    await Promise.resolve();
    expect(media.listenerCount()).toBe(1);
    stop();
    expect(media.listenerCount()).toBe(0);
    expect(backend.listenerCount()).toBe(0);
  });
});
