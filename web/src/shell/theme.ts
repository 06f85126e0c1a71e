import { invoke, listen, type Unlisten } from './bridge';
import type { AppConfigDto, ThemePreference } from './types';

export type ResolvedTheme = 'light' | 'dark';

export interface ThemeController {
  preference: ThemePreference;
  resolved: ResolvedTheme;
  dispose(): void;
}

const DARK_QUERY = '(prefers-color-scheme: dark)';

function darkQuery(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null;
}

function apply(resolved: ResolvedTheme): void {
  document.documentElement.classList.toggle('dark', resolved === 'dark');
}

/** Applies a theme preference at once; "system" follows the system appearance until disposed. */
export function createThemeController(preference: ThemePreference = 'system'): ThemeController {
  const query = preference === 'system' ? darkQuery() : null;
  const resolve = (): ResolvedTheme => {
    if (preference === 'light' || preference === 'dark') return preference;
    return query?.matches ? 'dark' : 'light';
  };
  const controller: ThemeController = {
    preference,
    resolved: resolve(),
    dispose: () => undefined,
  };
  apply(controller.resolved);
  if (query) {
    const onChange = () => {
      controller.resolved = resolve();
      apply(controller.resolved);
    };
    query.addEventListener('change', onChange);
    controller.dispose = () => query.removeEventListener('change', onChange);
  }
  return controller;
}

function isThemePreference(value: unknown): value is ThemePreference {
  return value === 'system' || value === 'light' || value === 'dark';
}

/** Keeps the theme in step with the settings; yields the stop function. */
export function watchThemeSetting(initial: ThemePreference): () => void {
  let controller = createThemeController(initial);
  let stopped = false;
  let unlisten: Unlisten | null = null;
  listen('settings_updated', () => {
    invoke<AppConfigDto>('get_settings').then(
      (settings) => {
        const next = settings?.theme;
        if (stopped || !isThemePreference(next) || next === controller.preference) return;
        controller.dispose();
        controller = createThemeController(next);
      },
      () => undefined,
    );
  }).then(
    (stop) => {
      if (stopped) stop();
      else unlisten = stop;
    },
    () => undefined,
  );
  return () => {
    stopped = true;
    unlisten?.();
    controller.dispose();
  };
}

export function themeFromSettings(settings: unknown): ThemePreference {
  const theme = (settings as Partial<AppConfigDto> | null)?.theme;
  return isThemePreference(theme) ? theme : 'system';
}
