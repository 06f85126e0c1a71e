// Turning key presses into launch-hotkey texts, and the texts shown for the
// backend's verdict on a hotkey.
import type { Platform } from '../shell/platform';
import type { Translate } from '../shell/i18n';
import type { HotkeyValidationStatus } from './api';

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'OS', 'Super', 'Hyper', 'AltGraph']);
const NO_KEY = new Set(['', 'Unidentified', 'Process', 'Dead']);

/** The name of the non-modifier key of a press, or null for a modifier or an unusable key. */
export function hotkeyKeyName(key: string, code: string, platform: Platform): string | null {
  if (MODIFIER_KEYS.has(key) || NO_KEY.has(key)) return null;
  if (platform === 'mac') {
    const physical = /^Key([A-Z])$/.exec(code) ?? /^Digit([0-9])$/.exec(code);
    if (physical) return physical[1];
  }
  if (key === ' ') return 'Space';
  if ([...key].length === 1) return key.toUpperCase();
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1];
  return key.charAt(0).toUpperCase() + key.slice(1);
}

export interface HotkeyEvent {
  key: string;
  code: string;
  metaKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/**
 * The hotkey text of a press: modifiers in a fixed order, then the key. On
 * this desktop the Super key stands for the Command modifier and is written
 * as the hotkey parser's "Super" token.
 */
export function composeHotkey(event: HotkeyEvent, platform: Platform): string | null {
  const key = hotkeyKeyName(event.key, event.code, platform);
  if (key === null) return null;
  const parts: string[] = [];
  if (event.metaKey && platform === 'mac') parts.push('Cmd');
  if (event.ctrlKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey) parts.push('Shift');
  if (event.metaKey && platform === 'other') parts.push('Super');
  parts.push(key);
  return parts.join('+');
}

const UNKNOWN_TOKEN = 'hotkey has an unknown token: ';

/** The text shown under the hotkey field for a verdict, or null when the hotkey is fine. */
export function hotkeyStatusMessage(status: HotkeyValidationStatus | null | undefined, t: Translate, platform: Platform): string | null {
  if (!status || status.kind === 'valid') return null;
  if (status.kind === 'registrationFailed') return t('settings.shortcuts.hotkeyError.registrationFailed');
  const message = status.message;
  if (message === 'hotkey is empty') return t('settings.shortcuts.hotkeyError.empty');
  if (message === 'hotkey must include at least one modifier') return t('settings.shortcuts.hotkeyError.missingModifier');
  if (message === 'hotkey must include exactly one key') return t('settings.shortcuts.hotkeyError.invalidKeyCount');
  if (message === 'Ctrl+Shift+V is reserved by paste without formatting') {
    return t(
      platform === 'mac'
        ? 'settings.shortcuts.hotkeyError.reservedPasteWithoutFormattingMac'
        : 'settings.shortcuts.hotkeyError.reservedPasteWithoutFormatting',
    );
  }
  if (message.startsWith(UNKNOWN_TOKEN) && message.length > UNKNOWN_TOKEN.length) {
    return t('settings.shortcuts.hotkeyError.unknownToken', { token: message.slice(UNKNOWN_TOKEN.length) });
  }
  return t('settings.shortcuts.hotkeyError.invalid');
}
