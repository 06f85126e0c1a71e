// Shortcuts: the launch hotkey and the Control double tap.

import { useI18n } from '../shell/i18n';
import { useDraft, usePatch, useSettings, useSettingsApi } from './context';
import { Group, Heading, NumberRow, Row, Toggle, usePlatformText, type NumberSetting } from './controls';
import { hotkeyStatusMessage } from './hotkey';
import { HotkeyCapture } from './HotkeyCapture';

const CTRL_DOUBLE_TAP_INTERVAL: NumberSetting = {
  key: 'ctrlDoubleTapIntervalMs',
  label: 'settings.shortcuts.ctrlDoubleTapInterval',
  help: { key: 'settings.shortcuts.ctrlDoubleTapIntervalHelp', mac: true },
  min: 150,
  max: 800,
  unit: { text: 'ms' },
};

export function ShortcutsSection() {
  const { t, platform } = useI18n();
  const tp = usePlatformText();
  const api = useSettingsApi();
  const draft = useDraft();
  const patch = usePatch();
  const hotkeyStatus = useSettings((s) => s.hotkeyStatus);
  // Without a Control double tap on this system its controls show their values, disabled.
  const ctrlDisabled = !draft.ctrlDoubleTapAvailable;
  return (
    <>
      <Heading title="settings.shortcuts.title" />
      <Group title={t('settings.shortcuts.launchHotkey')}>
        <Row label={t('settings.shortcuts.launchHotkey')} help={tp('settings.shortcuts.launchHotkeyHelp')}>
          <HotkeyCapture
            value={draft.launchHotkey}
            warningMessage={hotkeyStatusMessage(hotkeyStatus, t, platform)}
            onChange={(launchHotkey) => patch({ launchHotkey })}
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
            onChange={(ctrlDoubleTapEnabled) => patch({ ctrlDoubleTapEnabled })}
          />
        </Row>
        <NumberRow row={CTRL_DOUBLE_TAP_INTERVAL} draft={draft} disabled={ctrlDisabled} onChange={patch} />
      </Group>
    </>
  );
}
