import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useI18n } from '../shell/i18n';
import type { MessageKey } from '../shell/texts';
import { formatKeyLabel } from '../shell/platform';
import type { HotkeyCaptureResult } from './api';
import { composeHotkey } from './hotkey';

export interface HotkeyCaptureProps {
  value: string;
  warningMessage?: string | null;
  onChange(value: string): void;
  onBeginCapture(): Promise<unknown> | void;
  onEndCapture(): Promise<HotkeyCaptureResult>;
}

const SUPER_KEYS = new Set(['Meta', 'OS', 'Super', 'Hyper']);

/** Whether the platform's Command/Super modifier is held during a key event. */
function superHeld(event: KeyboardEvent<HTMLInputElement>, heldByKey: boolean): boolean {
  const native = event.nativeEvent;
  const state = (name: string) => typeof native.getModifierState === 'function' && native.getModifierState(name);
  return event.metaKey || heldByKey || state('Meta') || state('OS') || state('Super');
}

export const LAUNCH_HOTKEY_MESSAGE_ID = 'launch-hotkey-message';

/** The launch-hotkey field: records a combination from real key presses. */
export function HotkeyCapture({
  value,
  warningMessage,
  onChange,
  onBeginCapture,
  onEndCapture,
}: HotkeyCaptureProps) {
  const { t, platform } = useI18n();
  const [capturing, setCapturing] = useState(false);
  // Kept as its key, so that it reads in the language shown.
  const [ownMessage, setOwnMessage] = useState<MessageKey | null>(null);
  // While the user types a hotkey text, the field shows it as typed.
  const [typing, setTyping] = useState(false);
  const capturingRef = useRef(false);
  const previous = useRef(value);
  const superDown = useRef(false);
  const live = useRef(true);
  const callbacks = useRef({ onEndCapture });
  callbacks.current = { onEndCapture };

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      if (capturingRef.current) {
        capturingRef.current = false;
        callbacks.current.onEndCapture().catch(() => undefined);
      }
    };
  }, []);

  const start = () => {
    if (capturingRef.current) return;
    previous.current = value;
    capturingRef.current = true;
    superDown.current = false;
    setCapturing(true);
    setOwnMessage(null);
    Promise.resolve()
      .then(() => onBeginCapture())
      .catch(() => undefined);
  };

  const end = () => {
    capturingRef.current = false;
    setCapturing(false);
    onEndCapture().then(
      (result) => {
        if (live.current && result?.hotkeyStatus?.kind === 'registrationFailed') {
          setOwnMessage('settings.shortcuts.hotkeyError.registrationFailed');
        }
      },
      () => undefined,
    );
  };

  const cancel = () => {
    setOwnMessage(null);
    onChange(previous.current);
    end();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (!capturingRef.current) {
      if (event.key === 'Enter') {
        event.preventDefault();
        start();
      }
      return;
    }
    event.preventDefault();
    event.stopPropagation();
    if (SUPER_KEYS.has(event.key)) superDown.current = true;
    if (event.key === 'Escape' || event.key === 'Backspace') {
      cancel();
      return;
    }
    const text = composeHotkey(
      {
        key: event.key,
        code: event.code,
        metaKey: superHeld(event, superDown.current),
        ctrlKey: event.ctrlKey,
        altKey: event.altKey,
        shiftKey: event.shiftKey,
      },
      platform,
    );
    if (text === null) {
      setOwnMessage('settings.shortcuts.needNonModifier');
      return;
    }
    setOwnMessage(null);
    onChange(text);
    end();
  };

  const onKeyUp = (event: KeyboardEvent<HTMLInputElement>) => {
    if (SUPER_KEYS.has(event.key)) superDown.current = false;
  };

  const message = (ownMessage && t(ownMessage)) ?? warningMessage ?? null;
  const editable = platform === 'other';
  return (
    <div className="hotkey-capture">
      <input
        type="text"
        className="settings-input hotkey-capture-input"
        readOnly={!editable || capturing}
        value={capturing ? t('settings.shortcuts.pressKeys') : editable && typing ? value : formatKeyLabel(value, platform)}
        aria-label={t('settings.shortcuts.launchHotkeyInput')}
        aria-describedby={message ? LAUNCH_HOTKEY_MESSAGE_ID : undefined}
        data-capturing={capturing ? 'true' : undefined}
        data-warning={message ? 'true' : undefined}
        spellCheck={false}
        autoComplete="off"
        onClick={start}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        onBlur={() => {
          setTyping(false);
          if (capturingRef.current) cancel();
        }}
        onChange={(event) => {
          if (!editable || capturingRef.current) return;
          setOwnMessage(null);
          setTyping(true);
          onChange(event.target.value);
        }}
      />
      {message && (
        <span className="settings-warning" id={LAUNCH_HOTKEY_MESSAGE_ID} role="alert">
          {message}
        </span>
      )}
    </div>
  );
}
