import { describe, expect, it } from 'vitest';
import { viewFromLocation } from './AppRouter';

describe('router', () => {
  it.each([
    ['', 'main'],
    ['?window=settings', 'settings'],
    ['?window=annotate', 'annotate'],
    ['?window=main', 'main'],
    ['?window=Settings', 'main'],
    ['?other=1', 'main'],
  ])('%j shows %s', (search, view) => {
    expect(viewFromLocation(search)).toBe(view);
  });
});
