import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke } from '../shell/bridge';
import { AppRouter } from './AppRouter';
import { reportDrawnBoxes } from '../shell/drawnBoxes';
import { suppressContextMenu } from '../shell/contextMenu';
import { themeFromSettings, watchThemeSetting } from '../shell/theme';
import { installTooltips } from '../shell/tooltips';

/** The page's start-up: the theme first, so the first frame has its colours, then the view. */
export async function startFrontEnd(): Promise<void> {
  let settings: unknown = null;
  try {
    settings = await invoke('get_settings');
  } catch {
    // The page still renders, with the system theme.
  }
  watchThemeSetting(themeFromSettings(settings));
  const root = document.getElementById('root');
  if (!root) return;
  installTooltips();
  suppressContextMenu();
  reportDrawnBoxes((boxes) => {
    // A report the shell refused leaves the shape it had.
    invoke('plugin:window|drawn_boxes', { boxes }).catch(() => undefined);
  });
  createRoot(root).render(
    <StrictMode>
      <AppRouter />
    </StrictMode>,
  );
}
