// Platform detection and the texts of keyboard shortcuts. Shortcut texts are
// names joined by "+", with "Mod" for the primary modifier (Command on a Mac,
// Control elsewhere).

export type Platform = 'mac' | 'other';

export function detectPlatform(userAgent: string = typeof navigator === 'undefined' ? '' : navigator.userAgent): Platform {
  return userAgent.includes('Mac') ? 'mac' : 'other';
}

const MAC_SYMBOLS: Record<string, string> = {
  cmd: '⌘',
  win: '⌘',
  super: '⌘',
  meta: '⌘',
  mod: '⌘',
  ctrl: '⌃',
  control: '⌃',
  alt: '⌥',
  option: '⌥',
  shift: '⇧',
};
const MAC_ORDER = ['⌃', '⌥', '⇧', '⌘'];
// Off the Mac (this program's other desktop is Linux) the Command modifier is
// the Super key, whichever name a shortcut text gives it.
const SUPER_NAMES = new Set(['cmd', 'win', 'meta', 'super']);
const superName = (part: string): string | null => (SUPER_NAMES.has(part.toLowerCase()) ? 'Super' : null);

/** The text shown for a shortcut. */
export function formatKeyLabel(text: string, platform: Platform = detectPlatform()): string {
  const parts = text.split('+');
  if (platform === 'other') return parts.map((p) => (p === 'Mod' ? 'Ctrl' : (superName(p) ?? p))).join('+');
  const symbols = new Set<string>();
  const keys: string[] = [];
  for (const part of parts) {
    const symbol = MAC_SYMBOLS[part.toLowerCase()];
    if (symbol) symbols.add(symbol);
    else keys.push(part);
  }
  return MAC_ORDER.filter((s) => symbols.has(s)).join('') + keys.join('');
}

/** The value of an aria-keyshortcuts attribute for a shortcut. */
export function formatAriaShortcut(text: string, platform: Platform = detectPlatform()): string {
  return text
    .split('+')
    .map((part) => {
      if (part === 'Mod') return platform === 'mac' ? 'Meta' : 'Control';
      if (platform === 'mac' && part === 'Cmd') return 'Meta';
      if (platform === 'other' && superName(part)) return 'Super';
      if (part === 'Ctrl') return 'Control';
      if (part === 'Del') return 'Delete';
      return part;
    })
    .join('+');
}

interface ModifierState {
  metaKey: boolean;
  ctrlKey: boolean;
}

export function hasPrimaryModifier(event: ModifierState, platform: Platform = detectPlatform()): boolean {
  return platform === 'mac' ? event.metaKey : event.ctrlKey;
}

interface CompositionState {
  isComposing?: boolean;
  keyCode?: number;
  nativeEvent?: { isComposing?: boolean; keyCode?: number };
}

/** True while an input method composes text. */
export function isImeComposing(event: CompositionState): boolean {
  const native = event.nativeEvent ?? event;
  return Boolean(native.isComposing || event.isComposing) || (native.keyCode ?? event.keyCode) === 229;
}

/** A button's tooltip: its label, two spaces and the key text when there is one. */
export function withKeyHint(label: string, key?: string | null): string {
  return key ? `${label}  ${key}` : label;
}
