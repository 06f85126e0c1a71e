import { useCallback, useEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { Database, Info, Keyboard, Settings, Shield, Trash2, type LucideIcon } from 'lucide-react';
import { errorText } from '../shell/bridge';
import { formatMessage, useI18n, WithPlatform, type Translate } from '../shell/i18n';
import type { Platform } from '../shell/platform';
import type { MessageKey } from '../shell/texts';
import { useEvent } from '../shell/useEvent';
import type { AppConfigDto, LauncherMode } from '../shell/types';
import { settingsApi, type AutostartStatusDto, type SettingsApi, type SettingsSavePreview } from './api';
import { ClearConfirmDialog, DeleteConfirmDialog } from './dialogs';
import { HotkeyCapture } from './HotkeyCapture';
import { hotkeyStatusMessage } from './hotkey';
import { LicenseViewer } from './LicenseViewer';
import type { LicenseEntry } from './licenses';

export const APP_VERSION = '1.3.0';
const MIB = 1048576;

export type SectionId = 'general' | 'shortcuts' | 'history' | 'privacy' | 'data' | 'about';

const SECTIONS: { id: SectionId; icon: LucideIcon; label: string }[] = [
  { id: 'general', icon: Settings, label: 'settings.general.title' },
  { id: 'shortcuts', icon: Keyboard, label: 'settings.nav.shortcuts' },
  { id: 'history', icon: Database, label: 'settings.nav.history' },
  { id: 'privacy', icon: Shield, label: 'settings.nav.privacy' },
  { id: 'data', icon: Trash2, label: 'settings.nav.data' },
  { id: 'about', icon: Info, label: 'settings.nav.about' },
];

const BLOCKED_AUTOSTART = new Set(['notPackaged', 'blockedByUser', 'blockedByPolicy', 'failed']);

/** The warning of the start-at-login row for a status, or null. */
export function autostartWarning(status: AutostartStatusDto | null | undefined, t: Translate, platform: Platform): string | null {
  if (!status) return null;
  switch (status.kind) {
    case 'notPackaged':
      return t('settings.autostart.notPackaged');
    case 'blockedByUser':
      return t(platform === 'mac' ? 'settings.autostart.blockedByUserMac' : 'settings.autostart.blockedByUser');
    case 'blockedByPolicy':
      return t('settings.autostart.blockedByPolicy');
    case 'failed':
      return t('settings.autostart.failed', { message: status.message });
    default:
      return null;
  }
}

/** The name kept for an excluded application: the last part of a path, trimmed. */
export function excludedAppName(input: string): string {
  const cut = Math.max(input.lastIndexOf('/'), input.lastIndexOf('\\'));
  return (cut >= 0 ? input.slice(cut + 1) : input).trim();
}

/** The list after adding a typed name: unchanged for a blank name or one already there (case ignored). */
export function addExcludedApp(list: string[], input: string): string[] {
  const name = excludedAppName(input);
  if (name === '') return list;
  const lower = name.toLowerCase();
  return list.some((entry) => entry.toLowerCase() === lower) ? list : [...list, name];
}

interface Counts {
  history: number;
  snippets: number;
}

const DRAG_EXEMPT = 'button, a, input, select, textarea';

export interface SettingsViewProps {
  api?: SettingsApi;
  platform?: Platform;
  licenses?: LicenseEntry[];
}

export function SettingsView({ platform, ...props }: SettingsViewProps) {
  return (
    <WithPlatform platform={platform}>
      <SettingsWindowView {...props} />
    </WithPlatform>
  );
}

function SettingsWindowView({ api = settingsApi, licenses }: Omit<SettingsViewProps, 'platform'>) {
  const { t, platform } = useI18n();
  /** A key in its macOS wording on a Mac, plain elsewhere. */
  const tp = useCallback<Translate>(
    (key, values) => (platform === 'mac' ? t(`${key}Mac`, values) : t(key, values)),
    [platform, t],
  );
  const [section, setSection] = useState<SectionId>('general');
  const [saved, setSaved] = useState<AppConfigDto | null>(null);
  const [draft, setDraft] = useState<AppConfigDto | null>(null);
  const [autostartStatus, setAutostartStatus] = useState<AutostartStatusDto | null>(null);
  const [hotkeyMessage, setHotkeyMessage] = useState<string | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [resetError, setResetError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [resetting, setResetting] = useState(false);
  const [pendingDelete, setPendingDelete] = useState<SettingsSavePreview | null>(null);
  const [counts, setCounts] = useState<Counts | null>(null);
  const [pendingClear, setPendingClear] = useState<{ mode: LauncherMode; count: number } | null>(null);
  const [clearing, setClearing] = useState(false);
  const [appInput, setAppInput] = useState('');
  const live = useRef(true);
  const state = useRef({ pendingDelete, pendingClear });
  state.current = { pendingDelete, pendingClear };

  useEffect(() => {
    live.current = true;
    api.getSettings().then(
      (settings) => {
        if (!live.current) return;
        setSaved(settings);
        setDraft(settings);
      },
      (error) => live.current && setLoadError(errorText(error)),
    );
    api.getAutostartStatus().then(
      (status) => live.current && setAutostartStatus(status),
      () => undefined,
    );
    return () => {
      live.current = false;
    };
  }, [api]);

  // The counts follow the data: read when the page loads, each time the window
  // is shown, and after every change of history or snippets while it is open.
  // Only the latest read is applied; a failed one leaves the counts as they were.
  const countRead = useRef(0);
  const readCounts = useCallback(() => {
    const read = ++countRead.current;
    Promise.all([api.countItems('history'), api.countItems('snippets')]).then(
      ([history, snippets]) => {
        if (live.current && read === countRead.current) setCounts({ history, snippets });
      },
      () => undefined,
    );
  }, [api]);
  useEffect(() => {
    readCounts();
    const onVisibility = () => {
      if (document.visibilityState === 'visible') readCounts();
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [readCounts]);
  const readCountsIfOpen = () => {
    if (document.visibilityState !== 'hidden') readCounts();
  };
  useEvent('history_updated', readCountsIfOpen);
  useEvent('snippets_updated', readCountsIfOpen);

  const patchDraft = (patch: Partial<AppConfigDto>) => {
    setDraft((current) => (current ? { ...current, ...patch } : current));
    setHotkeyMessage(null);
    setSaveError(null);
    setResetError(null);
  };

  const hide = useCallback(() => {
    api.hideSettingsWindow().catch(() => undefined);
  }, [api]);

  const save = async (confirmed: boolean) => {
    if (!draft) return;
    const input = draft;
    setSaving(true);
    setHotkeyMessage(null);
    setSaveError(null);
    try {
      if (!confirmed) {
        const preview = await api.previewSettingsSave(input);
        if (!live.current) return;
        const message = hotkeyStatusMessage(preview.hotkeyStatus, t, platform);
        if (message) {
          setHotkeyMessage(message);
          setSection('shortcuts');
          return;
        }
        if (preview.requiresConfirmation && preview.deleteItemCount > 0) {
          setPendingDelete(preview);
          return;
        }
      }
      const result = await api.saveSettings(input, confirmed);
      if (!live.current) return;
      const message = hotkeyStatusMessage(result.preview?.hotkeyStatus, t, platform);
      if (message) {
        setHotkeyMessage(message);
        setSection('shortcuts');
        return;
      }
      // Copies that arrived after the preview can make an unconfirmed save
      // delete items after all; the backend then saved nothing, so ask first.
      if (!confirmed && result.preview?.requiresConfirmation && result.preview.deleteItemCount > 0) {
        setPendingDelete(result.preview);
        return;
      }
      setSaved(result.config);
      setDraft(result.config);
      setPendingDelete(null);
      setAutostartStatus(result.autostartStatus);
      if (result.config.autostartEnabled && BLOCKED_AUTOSTART.has(result.autostartStatus?.kind)) {
        setSection('general');
        return;
      }
      await api.hideSettingsWindow();
    } catch (error) {
      if (live.current) setSaveError(formatMessage(t('settings.error.save'), { message: errorText(error) }));
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const reset = async () => {
    setResetting(true);
    try {
      const defaults = await api.resetSettingsToDefaults();
      if (!live.current) return;
      setSaved(defaults);
      setDraft(defaults);
      setPendingDelete(null);
      setHotkeyMessage(null);
      setResetError(null);
    } catch (error) {
      if (live.current) setResetError(formatMessage(t('settings.error.reset'), { message: errorText(error) }));
    } finally {
      if (live.current) setResetting(false);
    }
  };

  const confirmClear = async () => {
    if (!pendingClear) return;
    const { mode } = pendingClear;
    setClearing(true);
    try {
      await api.clearItems(mode);
      if (!live.current) return;
      setCounts((current) => (current ? { ...current, [mode]: 0 } : current));
      setPendingClear(null);
    } catch {
      // The dialog stays open; nothing else changes.
    } finally {
      if (live.current) setClearing(false);
    }
  };

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.defaultPrevented) return;
      event.preventDefault();
      if (state.current.pendingDelete) setPendingDelete(null);
      else if (state.current.pendingClear) setPendingClear(null);
      else hide();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [hide]);

  const drag = (event: MouseEvent<HTMLElement>, onlyBare = false) => {
    if (event.button !== 0) return;
    const target = event.target as HTMLElement;
    if (onlyBare ? target !== event.currentTarget : target.closest(DRAG_EXEMPT)) return;
    event.preventDefault();
    api.beginWindowDrag().catch(() => undefined);
  };

  if (loadError !== null || !draft) {
    return <main className="settings-window settings-message">{loadError ?? t('common.loading')}</main>;
  }

  const dirty = saved !== null && JSON.stringify(saved) !== JSON.stringify(draft);
  const heading = (key: string) => <h1 onMouseDown={(e) => drag(e)}>{t(key)}</h1>;
  const ctrlDisabled = !draft.ctrlDoubleTapAvailable;
  const warning = draft.autostartEnabled ? autostartWarning(autostartStatus, t, platform) : null;

  const content: Record<SectionId, () => ReactNode> = {
    general: () => (
      <>
        {heading('settings.general.title')}
        <Group title={t('settings.general.startup')}>
          <Row label={tp('settings.general.autostart')} help={tp('settings.general.autostartHelp')} warning={warning}>
            <Toggle
              label={tp('settings.general.autostart')}
              checked={draft.autostartEnabled}
              onChange={(autostartEnabled) => patchDraft({ autostartEnabled })}
            />
          </Row>
          <Row label={t('settings.general.autoPaste')} help={t('settings.general.autoPasteHelp')}>
            <Toggle
              label={t('settings.general.autoPaste')}
              checked={draft.autoPaste}
              onChange={(autoPaste) => patchDraft({ autoPaste })}
            />
          </Row>
        </Group>
        <Group title={t('settings.general.display')}>
          <Row label={t('settings.general.theme')} help={t('settings.general.themeHelp')} labelFor="settings-theme">
            <select
              id="settings-theme"
              className="settings-select"
              value={draft.theme}
              onChange={(e) => patchDraft({ theme: e.target.value as AppConfigDto['theme'] })}
            >
              <option value="system">{t('settings.general.theme.system')}</option>
              <option value="light">{t('settings.general.theme.light')}</option>
              <option value="dark">{t('settings.general.theme.dark')}</option>
            </select>
          </Row>
          <Row label={t('settings.general.language')} help={t('settings.general.languageHelp')} labelFor="settings-language">
            <select
              id="settings-language"
              className="settings-select"
              value={draft.language}
              onChange={(e) => patchDraft({ language: e.target.value as AppConfigDto['language'] })}
            >
              <option value="system">{t('settings.general.language.system')}</option>
              <option value="en">{t('settings.general.language.en')}</option>
              <option value="ja">{t('settings.general.language.ja')}</option>
              <option value="zh-Hans">{t('settings.general.language.zhHans')}</option>
            </select>
          </Row>
        </Group>
      </>
    ),
    shortcuts: () => (
      <>
        {heading('settings.shortcuts.title')}
        <Group title={t('settings.shortcuts.launchHotkey')}>
          <Row label={t('settings.shortcuts.launchHotkey')} help={tp('settings.shortcuts.launchHotkeyHelp')}>
            <HotkeyCapture
              value={draft.launchHotkey}
              warningMessage={hotkeyMessage}
              onChange={(launchHotkey) => patchDraft({ launchHotkey })}
              onBeginCapture={() => api.beginHotkeyCapture()}
              onEndCapture={() => api.endHotkeyCapture()}
            />
          </Row>
        </Group>
        <Group title={tp('settings.shortcuts.ctrlDoubleTap')}>
          <Row label={tp('settings.shortcuts.ctrlDoubleTapEnabled')} help={tp('settings.shortcuts.ctrlDoubleTapHelp')}>
            <Toggle
              label={tp('settings.shortcuts.ctrlDoubleTapEnabled')}
              checked={draft.ctrlDoubleTapEnabled}
              disabled={ctrlDisabled}
              onChange={(ctrlDoubleTapEnabled) => patchDraft({ ctrlDoubleTapEnabled })}
            />
          </Row>
          <NumberRow row={CTRL_DOUBLE_TAP_INTERVAL} draft={draft} disabled={ctrlDisabled} onChange={patchDraft} />
        </Group>
      </>
    ),
    history: () => (
      <>
        {heading('settings.history.title')}
        {HISTORY_GROUPS.map((group) => (
          <Group key={group.title} title={t(group.title)}>
            {group.rows.map((row) => (
              <NumberRow key={row.key} row={row} draft={draft} onChange={patchDraft} />
            ))}
          </Group>
        ))}
      </>
    ),
    privacy: () => (
      <>
        {heading('settings.privacy.title')}
        <p className="settings-note">{tp('settings.privacy.note')}</p>
        <Group title={t('settings.privacy.excludedApps')}>
          <div className="settings-add-row">
            <label className="settings-field">
              <span className="settings-label">{t('settings.privacy.excludedApp')}</span>
              <input
                type="text"
                className="settings-input"
                value={appInput}
                spellCheck={false}
                autoComplete="off"
                onChange={(e) => setAppInput(e.target.value)}
              />
            </label>
            <button
              type="button"
              className="button secondary"
              onClick={() => {
                const next = addExcludedApp(draft.excludedApps, appInput);
                if (next !== draft.excludedApps) patchDraft({ excludedApps: next });
                setAppInput('');
              }}
            >
              {t('settings.privacy.add')}
            </button>
          </div>
          <ul className="settings-tag-list" aria-label={t('settings.privacy.excludedAppsList')}>
            {draft.excludedApps.map((app, index) => (
              <li className="settings-tag" key={`${app}-${index}`}>
                <span className="settings-tag-text">{app}</span>
                <button
                  type="button"
                  className="icon-button"
                  aria-label={t('settings.privacy.removeApp', { app })}
                  onClick={() => patchDraft({ excludedApps: draft.excludedApps.filter((entry) => entry !== app) })}
                >
                  <Trash2 size={14} aria-hidden="true" />
                </button>
              </li>
            ))}
          </ul>
        </Group>
      </>
    ),
    data: () => (
      <>
        {heading('settings.data.title')}
        <Group title={t('settings.data.group')}>
          {(['history', 'snippets'] as const).map((mode) => {
            const label = t(mode === 'history' ? 'settings.data.clearHistory' : 'settings.data.clearSnippets');
            const count = counts?.[mode] ?? 0;
            return (
              <Row
                key={mode}
                danger
                label={label}
                help={t(mode === 'history' ? 'settings.data.clearHistoryHelp' : 'settings.data.clearSnippetsHelp')}
              >
                <button
                  type="button"
                  className="button destructive"
                  aria-label={label}
                  disabled={!counts || count === 0}
                  onClick={() => count > 0 && setPendingClear({ mode, count })}
                >
                  {t('settings.data.clearButton')}
                </button>
              </Row>
            );
          })}
        </Group>
      </>
    ),
    about: () => (
      <>
        {heading('settings.about.title')}
        <Group title={t('settings.about.version')}>
          <Row label="tavik" help={`v${APP_VERSION}`} />
        </Group>
        <Group title={t('settings.about.licenses')}>
          <LicenseViewer manifest={licenses} />
        </Group>
      </>
    ),
  };

  return (
    <main className="settings-window">
      <nav className="settings-nav" aria-label={t('settings.nav.sections')} onMouseDown={(e) => drag(e)}>
        <div className="settings-nav-title">{t('common.settings')}</div>
        {SECTIONS.map(({ id, icon: Icon, label }) => (
          <button
            key={id}
            type="button"
            className="settings-nav-item"
            data-active={section === id ? 'true' : undefined}
            aria-current={section === id ? 'page' : undefined}
            onClick={() => setSection(id)}
          >
            <Icon className="settings-nav-icon" size={16} strokeWidth={1.8} aria-hidden="true" />
            <span>{t(label)}</span>
          </button>
        ))}
      </nav>
      <div className="settings-main">
        <div className="settings-content" onMouseDown={(e) => drag(e, true)}>
          <section className="settings-section" key={section}>
            {content[section]()}
          </section>
        </div>
        <footer className="settings-footer">
          <span className="settings-version">tavik v{APP_VERSION}</span>
          <div className="settings-footer-actions">
            {resetError && (
              <span className="settings-error" role="alert">
                {resetError}
              </span>
            )}
            {saveError && (
              <span className="settings-error" role="alert">
                {saveError}
              </span>
            )}
            <button type="button" className="button ghost" disabled={resetting} onClick={() => void reset()}>
              {t('settings.action.reset')}
            </button>
            <button type="button" className="button secondary" onClick={hide}>
              {t('settings.action.cancel')}
            </button>
            <button type="button" className="button primary" disabled={!dirty || saving} onClick={() => void save(false)}>
              {t('settings.action.save')}
            </button>
          </div>
        </footer>
      </div>
      {pendingDelete && (
        <DeleteConfirmDialog
          preview={pendingDelete}
          busy={saving}
          onCancel={() => setPendingDelete(null)}
          onConfirm={() => void save(true)}
        />
      )}
      {pendingClear && (
        <ClearConfirmDialog
          mode={pendingClear.mode}
          count={counts?.[pendingClear.mode] ?? pendingClear.count}
          busy={clearing}
          onCancel={() => setPendingClear(null)}
          onConfirm={() => void confirmClear()}
        />
      )}
    </main>
  );
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <div className="settings-group" role="group" aria-label={title}>
      <h2 className="settings-group-heading">{title}</h2>
      {children}
    </div>
  );
}

interface RowProps {
  label: string;
  help?: string | null;
  warning?: string | null;
  danger?: boolean;
  labelFor?: string;
  children?: ReactNode;
}

function Row({ label, help, warning, danger, labelFor, children }: RowProps) {
  return (
    <div className="settings-row">
      <div className="settings-row-text">
        {labelFor ? (
          <label className="settings-label" htmlFor={labelFor} data-danger={danger ? 'true' : undefined}>
            {label}
          </label>
        ) : (
          <span className="settings-label" data-danger={danger ? 'true' : undefined}>
            {label}
          </span>
        )}
        {help && <span className="settings-help">{help}</span>}
        {warning && (
          <span className="settings-warning" role="alert">
            {warning}
          </span>
        )}
      </div>
      {children && <div className="settings-control">{children}</div>}
    </div>
  );
}

function Toggle({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange(value: boolean): void;
}) {
  return (
    <button
      type="button"
      role="switch"
      className="settings-toggle"
      aria-label={label}
      aria-checked={checked}
      data-checked={checked ? 'true' : undefined}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="settings-toggle-knob" aria-hidden="true" />
    </button>
  );
}

type NumberSettingKey = {
  [K in keyof AppConfigDto]: AppConfigDto[K] extends number ? K : never;
}[keyof AppConfigDto];

/** One number setting as its row shows it. */
interface NumberSetting {
  key: NumberSettingKey;
  label: MessageKey;
  /** The help text's key; `mac` picks its macOS wording on a Mac. */
  help?: { key: MessageKey; mac?: boolean };
  min: number;
  max: number;
  /** The unit's key, or a unit written the same in every language. */
  unit: { key: MessageKey } | { text: string };
  /** The setting counts bytes, shown in whole MB. */
  inMB?: boolean;
}

const CTRL_DOUBLE_TAP_INTERVAL: NumberSetting = {
  key: 'ctrlDoubleTapIntervalMs',
  label: 'settings.shortcuts.ctrlDoubleTapInterval',
  help: { key: 'settings.shortcuts.ctrlDoubleTapIntervalHelp', mac: true },
  min: 150,
  max: 800,
  unit: { text: 'ms' },
};

const HISTORY_GROUPS: { title: MessageKey; rows: NumberSetting[] }[] = [
  {
    title: 'settings.history.historyGroup',
    rows: [
      { key: 'maxTextItems', label: 'settings.history.maxTextItems', min: 1, max: 5000, unit: { key: 'settings.unit.items' } },
      { key: 'maxImageItems', label: 'settings.history.maxImageItems', min: 1, max: 1000, unit: { key: 'settings.unit.items' } },
      {
        key: 'autoDeleteDays',
        label: 'settings.history.autoDeleteDays',
        help: { key: 'settings.history.autoDeleteDaysHelp' },
        min: 0,
        max: 365,
        unit: { key: 'settings.unit.days' },
      },
    ],
  },
  {
    title: 'settings.history.imageSize',
    rows: [
      { key: 'maxImageTotalBytes', label: 'settings.history.maxImageTotalBytes', min: 64, max: 10240, unit: { text: 'MB' }, inMB: true },
      { key: 'maxSingleImageBytes', label: 'settings.history.maxSingleImageBytes', min: 1, max: 100, unit: { text: 'MB' }, inMB: true },
    ],
  },
  {
    title: 'settings.history.textGroup',
    rows: [{ key: 'maxTextChars', label: 'settings.history.maxTextChars', min: 1000, max: 1000000, unit: { key: 'settings.unit.chars' } }],
  },
];

interface NumberRowProps {
  row: NumberSetting;
  draft: AppConfigDto;
  disabled?: boolean;
  onChange(patch: Partial<AppConfigDto>): void;
}

function NumberRow({ row, draft, disabled, onChange }: NumberRowProps) {
  const { t, platform } = useI18n();
  const inputId = `settings-${row.key}`;
  const value = row.inMB ? Math.floor(draft[row.key] / MIB) : draft[row.key];
  const help = row.help && t(row.help.mac && platform === 'mac' ? `${row.help.key}Mac` : row.help.key);
  return (
    <Row label={t(row.label)} help={help} labelFor={inputId}>
      <span className="settings-number" data-disabled={disabled ? 'true' : undefined}>
        <input
          id={inputId}
          type="number"
          min={row.min}
          max={row.max}
          step={1}
          value={value}
          disabled={disabled}
          onChange={(e) => {
            const typed = Number(e.target.value);
            onChange({ [row.key]: row.inMB ? Math.trunc(typed) * MIB : typed });
          }}
        />
        <span className="settings-number-unit">{'key' in row.unit ? t(row.unit.key) : row.unit.text}</span>
      </span>
    </Row>
  );
}
