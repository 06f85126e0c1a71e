import { act, render } from '@testing-library/react';
import { vi } from 'vitest';
import { Bridge, setBridge } from '../shell/bridge';
import { I18nProvider } from '../shell/i18n';
import { LauncherView, type LauncherViewProps } from '../launcher/LauncherView';
import { FakeBackend, type FakeBackendState } from './fakeBackend';

/** Lets pending answers and effects run (with or without fake timers). */
export async function settle(): Promise<void> {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(0);
    else await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

export async function renderLauncher(state: FakeBackendState | FakeBackend = {}, props: LauncherViewProps = {}) {
  const backend = state instanceof FakeBackend ? state : new FakeBackend(state);
  setBridge(new Bridge(backend));
  const view = render(
    <I18nProvider>
      <LauncherView platform="other" {...props} />
    </I18nProvider>,
  );
  await settle();
  await settle();
  const search = () => view.container.querySelector<HTMLInputElement>('input[type="search"]')!;
  const rows = () => [...view.container.querySelectorAll<HTMLElement>('.item-row')];
  const rowTexts = () => rows().map((r) => r.querySelector('.item-row-text, .item-row-resolution')?.textContent ?? '');
  const selectedRow = () => view.container.querySelector<HTMLElement>('.item-row[data-selected="true"]');
  const emit = async (event: string, payload: unknown = null) => {
    act(() => backend.emit(event, payload));
    await settle();
  };
  return { backend, view, search, rows, rowTexts, selectedRow, emit };
}
