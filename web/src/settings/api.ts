// The settings window's commands and their transfer records.
import { invoke } from '../shell/bridge';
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

export const settingsApi: SettingsApi = {
  getSettings: () => invoke('get_settings'),
  getAutostartStatus: () => invoke('get_autostart_status'),
  previewSettingsSave: (draft) => invoke('preview_settings_save', { input: draft }),
  saveSettings: (draft, confirmDelete) => invoke('save_settings', { input: draft, confirmDelete }),
  resetSettingsToDefaults: () => invoke('reset_settings_to_defaults'),
  hideSettingsWindow: () => invoke('hide_settings_window'),
  countItems: (mode) => invoke('count_items', { mode }),
  clearItems: (mode) => invoke('clear_items', { mode }),
  beginHotkeyCapture: () => invoke('begin_hotkey_capture'),
  endHotkeyCapture: () => invoke('end_hotkey_capture'),
  beginWindowDrag: () => invoke('begin_settings_window_drag'),
};
