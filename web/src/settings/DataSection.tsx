// Data: clearing all history or all snippets, offered only when there is something to clear.

import { useI18n } from '../shell/i18n';
import { useDispatch, useSettings } from './context';
import { Group, Heading, Row } from './controls';

export function DataSection() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  const counts = useSettings((s) => s.counts);
  return (
    <>
      <Heading title="settings.data.title" />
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
                id={`settings-clear-${mode}`}
                type="button"
                className="button destructive"
                aria-label={label}
                disabled={!counts || count === 0}
                onClick={() => dispatch({ type: 'askClear', mode })}
              >
                {t('settings.data.clearButton')}
              </button>
            </Row>
          );
        })}
      </Group>
    </>
  );
}
