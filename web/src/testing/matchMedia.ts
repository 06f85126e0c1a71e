// A controllable (prefers-color-scheme: dark) / (prefers-reduced-motion) for jsdom.
type Listener = (event: { matches: boolean }) => void;

export function installMatchMedia(dark: boolean, reducedMotion = true) {
  const listeners = new Set<Listener>();
  let matches = dark;
  window.matchMedia = ((query: string) => {
    const isDark = query.includes('prefers-color-scheme: dark');
    return {
      get matches() {
        if (isDark) return matches;
        return query.includes('reduce') ? reducedMotion : false;
      },
      media: query,
      onchange: null,
      addEventListener: (_: string, l: Listener) => isDark && listeners.add(l),
      removeEventListener: (_: string, l: Listener) => listeners.delete(l),
      addListener: () => undefined,
      removeListener: () => undefined,
      dispatchEvent: () => false,
    } as unknown as MediaQueryList;
  }) as typeof window.matchMedia;
  return {
    set(next: boolean) {
      matches = next;
      for (const l of [...listeners]) l({ matches });
    },
    listenerCount: () => listeners.size,
  };
}
