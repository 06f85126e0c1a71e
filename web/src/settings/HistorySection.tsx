// History: the retention limits, one table of number rows.

import { useI18n } from '../shell/i18n';
import type { MessageKey } from '../shell/texts';
import { useDraft, usePatch } from './context';
import { Group, Heading, NumberRow, type NumberSetting } from './controls';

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

export function HistorySection() {
  const { t } = useI18n();
  const draft = useDraft();
  const patch = usePatch();
  return (
    <>
      <Heading title="settings.history.title" />
      {HISTORY_GROUPS.map((group) => (
        <Group key={group.title} title={t(group.title)}>
          {group.rows.map((row) => (
            <NumberRow key={row.key} row={row} draft={draft} onChange={patch} />
          ))}
        </Group>
      ))}
    </>
  );
}
