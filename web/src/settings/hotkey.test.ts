import { describe, expect, it } from 'vitest';
import { composeHotkey, hotkeyKeyName, hotkeyStatusMessage } from './hotkey';
import { lookup, formatMessage } from '../shell/i18n';
import type { Platform } from '../shell/platform';
import type { HotkeyValidationStatus } from './api';

type Mods = { meta?: boolean; ctrl?: boolean; alt?: boolean; shift?: boolean };
const press = (key: string, code: string, m: Mods = {}) => ({
  key,
  code,
  metaKey: !!m.meta,
  ctrlKey: !!m.ctrl,
  altKey: !!m.alt,
  shiftKey: !!m.shift,
});

// One table of key presses, with what each platform records.
const cases: { name: string; event: ReturnType<typeof press>; mac: string | null; other: string | null }[] = [
  { name: 'Command/Super, Shift and Space', event: press(' ', 'Space', { meta: true, shift: true }), mac: 'Cmd+Shift+Space', other: 'Shift+Super+Space' },
  { name: 'a lone Space', event: press(' ', 'Space'), mac: 'Space', other: 'Space' },
  { name: 'a lone Shift', event: press('Shift', 'ShiftLeft', { shift: true }), mac: null, other: null },
  { name: 'Control held alone', event: press('Control', 'ControlLeft', { ctrl: true }), mac: null, other: null },
  { name: 'Meta held alone', event: press('Meta', 'MetaLeft', { meta: true }), mac: null, other: null },
  { name: 'an OS key', event: press('OS', 'OSLeft'), mac: null, other: null },
  { name: 'an unidentified key', event: press('Unidentified', '', { ctrl: true }), mac: null, other: null },
  { name: 'an input method key', event: press('Process', 'KeyA', { ctrl: true }), mac: null, other: null },
  { name: 'Option+K types a symbol; the Mac takes the physical key', event: press('˚', 'KeyK', { alt: true }), mac: 'Alt+K', other: 'Alt+˚' },
  { name: 'Command and 1', event: press('1', 'Digit1', { meta: true }), mac: 'Cmd+1', other: 'Super+1' },
  { name: 'Shift+1 types "!"', event: press('!', 'Digit1', { shift: true, ctrl: true }), mac: 'Ctrl+Shift+1', other: 'Ctrl+Shift+!' },
  { name: 'a lower-case letter', event: press('k', 'KeyK', { ctrl: true, alt: true }), mac: 'Ctrl+Alt+K', other: 'Ctrl+Alt+K' },
  { name: 'every modifier in order', event: press('j', 'KeyJ', { meta: true, ctrl: true, alt: true, shift: true }), mac: 'Cmd+Ctrl+Alt+Shift+J', other: 'Ctrl+Alt+Shift+Super+J' },
  { name: 'a named key', event: press('ArrowUp', 'ArrowUp', { ctrl: true }), mac: 'Ctrl+ArrowUp', other: 'Ctrl+ArrowUp' },
  { name: 'a function key', event: press('F5', 'F5', { alt: true }), mac: 'Alt+F5', other: 'Alt+F5' },
  { name: 'a lower-case named key', event: press('tab', 'Tab', { ctrl: true }), mac: 'Ctrl+Tab', other: 'Ctrl+Tab' },
];

describe('composeHotkey', () => {
  for (const platform of ['mac', 'other'] as Platform[]) {
    it.each(cases)(`${platform}: $name`, (c) => {
      expect(composeHotkey(c.event, platform)).toBe(c[platform]);
    });
  }

  it('names a key from its code when the key text is longer than a character', () => {
    expect(hotkeyKeyName('Digit', 'Digit7', 'other')).toBe('7');
    expect(hotkeyKeyName('Unidentified', 'KeyQ', 'mac')).toBeNull();
    expect(hotkeyKeyName('', 'KeyQ', 'other')).toBeNull();
  });
});

describe('hotkeyStatusMessage', () => {
  const t = (key: string, values?: Record<string, unknown>) => formatMessage(lookup('en', key), values);
  const cases: [HotkeyValidationStatus, Platform, string | null][] = [
    [{ kind: 'valid' }, 'other', null],
    [{ kind: 'registrationFailed', message: 'taken' }, 'other', 'Could not register this hotkey. Choose another shortcut.'],
    [{ kind: 'invalid', message: 'hotkey is empty' }, 'other', lookup('en', 'settings.shortcuts.hotkeyError.empty')],
    [{ kind: 'invalid', message: 'hotkey must include at least one modifier' }, 'other', lookup('en', 'settings.shortcuts.hotkeyError.missingModifier')],
    [{ kind: 'invalid', message: 'hotkey must include exactly one key' }, 'other', lookup('en', 'settings.shortcuts.hotkeyError.invalidKeyCount')],
    [{ kind: 'invalid', message: 'Ctrl+Shift+V is reserved by paste without formatting' }, 'mac', '⇧⌘V is reserved for Paste and Match Style.'],
    [{ kind: 'invalid', message: 'Ctrl+Shift+V is reserved by paste without formatting' }, 'other', lookup('en', 'settings.shortcuts.hotkeyError.reservedPasteWithoutFormatting')],
    [{ kind: 'invalid', message: 'hotkey has an unknown token: 1' }, 'other', 'Remove the unknown key: 1.'],
    [{ kind: 'invalid', message: 'hotkey has an unknown token: ' }, 'other', lookup('en', 'settings.shortcuts.hotkeyError.invalid')],
    [{ kind: 'invalid', message: 'something new' }, 'other', lookup('en', 'settings.shortcuts.hotkeyError.invalid')],
  ];
  it.each(cases)('%j on %s', (status, platform, text) => {
    expect(hotkeyStatusMessage(status, t, platform)).toBe(text);
  });
});
