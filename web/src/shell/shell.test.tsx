import { describe, expect, it } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import { formatMessage, I18nProvider, lookup, resolveViewLanguage, useI18n } from './i18n';
import { en, ja, zhHans } from './texts';
import { detectPlatform, formatAriaShortcut, formatKeyLabel, hasPrimaryModifier, isImeComposing, withKeyHint } from './platform';
import { createThemeController, watchThemeSetting } from './theme';
import { viewFromLocation } from './AppRouter';
import { Bridge, setBridge } from './bridge';
import { FakeBackend } from '../testing/fakeBackend';
import { installMatchMedia } from '../testing/matchMedia';

function useFake(backend = new FakeBackend()) {
  setBridge(new Bridge(backend));
  return backend;
}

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
  const placeholders = (text: string) => [...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();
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
    ['Cmd+Shift+Space', '⇧⌘Space', 'Cmd+Shift+Space'],
    ['Shift+Option+Control+Cmd+K', '⌃⌥⇧⌘K', 'Shift+Option+Control+Cmd+K'],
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
    ['Cmd+K', 'Meta+K', 'Cmd+K'],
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

describe('router', () => {
  it.each([
    ['', 'main'],
    ['?window=settings', 'settings'],
    ['?window=annotate', 'annotate'],
    ['?window=main', 'main'],
    ['?window=Settings', 'main'],
    ['?other=1', 'main'],
  ])('%j shows %s', (search, view) => {
    expect(viewFromLocation(search)).toBe(view);
  });
});
