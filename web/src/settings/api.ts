// The settings window's commands and their transfer records.
import { invoke, type Call } from '../shell/bridge';
import type { AppConfigDto, LauncherMode } from '../shell/types';

export type HotkeyValidationStatus =
  | { kind: 'valid' }
  | { kind: 'invalid'; message: string }
  | { kind: 'registrationFailed'; message: string };

export interface SettingsSavePreview {
  requiresConfirmation: boolean;
  deleteItemCount: number;
  textCountToDelete: number;
  imageCountToDelete: number;
  imageBytesToDelete: number;
  hotkeyStatus: HotkeyValidationStatus;
}

export type AutostartStatusDto =
  | { kind: 'synced'; enabled: boolean }
  | { kind: 'notPackaged' }
  | { kind: 'blockedByUser' }
  | { kind: 'blockedByPolicy' }
  | { kind: 'failed'; message: string };

export interface SettingsSaveResult {
  config: AppConfigDto;
  preview: SettingsSavePreview;
  autostartStatus: AutostartStatusDto;
}

export interface HotkeyCaptureResult {
  hotkeyStatus: HotkeyValidationStatus;
}

export interface SettingsApi {
  getSettings(): Promise<AppConfigDto>;
  getAutostartStatus(): Promise<AutostartStatusDto>;
  previewSettingsSave(draft: AppConfigDto): Promise<SettingsSavePreview>;
  saveSettings(draft: AppConfigDto, confirmDelete: boolean): Promise<SettingsSaveResult>;
  resetSettingsToDefaults(): Promise<AppConfigDto>;
  hideSettingsWindow(): Promise<void>;
  countItems(mode: LauncherMode): Promise<number>;
  clearItems(mode: LauncherMode): Promise<number>;
  beginHotkeyCapture(): Promise<void>;
  endHotkeyCapture(): Promise<HotkeyCaptureResult>;
  beginWindowDrag(): Promise<void>;
}

/** The settings commands, sent through `call`. */
export function settingsCommands(call: Call = invoke): SettingsApi {
  return {
    getSettings: () => call('get_settings'),
    getAutostartStatus: () => call('get_autostart_status'),
    previewSettingsSave: (draft) => call('preview_settings_save', { input: draft }),
    saveSettings: (draft, confirmDelete) => call('save_settings', { input: draft, confirmDelete }),
    resetSettingsToDefaults: () => call('reset_settings_to_defaults'),
    hideSettingsWindow: () => call('hide_settings_window'),
    countItems: (mode) => call('count_items', { mode }),
    clearItems: (mode) => call('clear_items', { mode }),
    beginHotkeyCapture: () => call('begin_hotkey_capture'),
    endHotkeyCapture: () => call('end_hotkey_capture'),
    beginWindowDrag: () => call('begin_settings_window_drag'),
  };
}

export const settingsApi: SettingsApi = settingsCommands();
