import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { invoke } from './bridge';
import { detectPlatform, type Platform } from './platform';
import { useEvent } from './useEvent';
import { pluralTexts, tables, type MessageKey } from './texts';
import type { AppConfigDto, LanguageCode, LanguagePreference } from './types';

/** The language the views show for a preference and the system's locale. */
export function resolveViewLanguage(preference: LanguagePreference | string, locale?: string | null): LanguageCode {
  if (preference === 'en' || preference === 'ja' || preference === 'zh-Hans') return preference;
  const lower = (locale ?? '').toLowerCase();
  if (lower === '') return 'en';
  if (lower.startsWith('ja')) return 'ja';
  if (lower === 'zh-cn' || lower === 'zh-sg' || lower.startsWith('zh-hans')) return 'zh-Hans';
  return 'en';
}

/** Fills {name} placeholders in one pass; unknown names stay as written. */
export function formatMessage(template: string, values: Record<string, unknown> = {}): string {
  return template.replace(/\{(\w+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : whole,
  );
}

/** The text of key in a language; a key the table lacks shows itself. */
export function lookup(language: LanguageCode, key: string): string {
  const table = tables[language] as Record<string, string>;
  return Object.prototype.hasOwnProperty.call(table, key) ? table[key] : key;
}

const pluralRules = new Map<LanguageCode, Intl.PluralRules>();

/**
 * The text of key in a language for these values: the form that the
 * language's plural rule picks for the numbers of the key's count
 * placeholders, else the table's text.
 */
export function lookupPlural(language: LanguageCode, key: string, values: Record<string, unknown> = {}): string {
  const plural = (pluralTexts[language] as Record<string, { by: readonly string[]; forms: Record<string, string> }> | undefined)?.[key];
  if (plural && plural.by.every((name) => typeof values[name] === 'number')) {
    let rules = pluralRules.get(language);
    if (!rules) {
      rules = new Intl.PluralRules(language);
      pluralRules.set(language, rules);
    }
    const category = plural.by.map((name) => rules!.select(values[name] as number)).join(',');
    if (Object.prototype.hasOwnProperty.call(plural.forms, category)) return plural.forms[category];
  }
  return lookup(language, key);
}

export type Translate = (key: MessageKey | string, values?: Record<string, unknown>) => string;

/**
 * A text a store keeps for its view to write in the language shown: a key of
 * the text tables with the values it takes, or a text as it came.
 */
export type ShownText = { key: MessageKey; values?: Record<string, string> } | { text: string };

export function shownText(text: ShownText, t: Translate): string {
  return 'key' in text ? t(text.key, text.values) : text.text;
}

/** What every component of a view reads of its setting: the language, its texts and the platform. */
export interface I18n {
  language: LanguageCode;
  preference: LanguagePreference;
  t: Translate;
  platform: Platform;
}

/** The texts of one language. */
export function makeTranslate(language: LanguageCode): Translate {
  return (key, values) => (values ? formatMessage(lookupPlural(language, key, values), values) : lookup(language, key));
}

const I18nContext = createContext<I18n>({
  language: 'en',
  preference: 'system',
  t: makeTranslate('en'),
  platform: detectPlatform(),
});

export function useI18n(): I18n {
  return useContext(I18nContext);
}

/** Gives the views below it the language from the settings and the system locale. */
export function I18nProvider({ children, platform = detectPlatform() }: { children: ReactNode; platform?: Platform }) {
  const [state, setState] = useState<{ preference: LanguagePreference; language: LanguageCode }>({
    preference: 'system',
    language: 'en',
  });

  const load = useCallback((alive: () => boolean) => {
    Promise.all([invoke<AppConfigDto>('get_settings'), invoke<string | null>('get_system_locale')]).then(
      ([settings, locale]) => {
        if (!alive()) return;
        const preference = (settings?.language ?? 'system') as LanguagePreference;
        setState({ preference, language: resolveViewLanguage(preference, locale) });
      },
      () => {
        if (alive()) setState({ preference: 'system', language: 'en' });
      },
    );
  }, []);

  useEffect(() => {
    let live = true;
    load(() => live);
    return () => {
      live = false;
    };
  }, [load]);

  useEvent('settings_updated', (_payload, alive) => load(alive));

  // The root element's language follows the texts shown, so that Chinese text
  // is not drawn with Japanese glyph forms (the page itself declares "ja").
  useEffect(() => {
    document.documentElement.lang = state.language;
  }, [state.language]);

  const value = useMemo<I18n>(
    () => ({ ...state, t: makeTranslate(state.language), platform }),
    [state, platform],
  );
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}

/** Gives the components below it another platform (a view told its platform). */
export function WithPlatform({ platform, children }: { platform?: Platform; children: ReactNode }) {
  const outer = useContext(I18nContext);
  const value = useMemo<I18n>(() => (platform ? { ...outer, platform } : outer), [outer, platform]);
  return <I18nContext.Provider value={value}>{children}</I18nContext.Provider>;
}
