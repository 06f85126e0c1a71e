import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { invoke } from './bridge';
import { AppRouter } from './AppRouter';

/** The page's start-up: theme first, then the view. */
export async function startFrontEnd(): Promise<void> {
  try {
    await invoke('get_settings');
  } catch {
    // The page still renders with the system theme.
  }
  const root = document.getElementById('root');
  if (!root) return;
  createRoot(root).render(
    <StrictMode>
      <AppRouter />
    </StrictMode>,
  );
}
