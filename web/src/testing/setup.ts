import { afterEach } from 'vitest';
import { cleanup } from '@testing-library/react';

// Dates are formatted in local time; the tests fix a zone with summer time.
process.env.TZ = 'Europe/Berlin';
if (new Date(2026, 0, 15).getTimezoneOffset() !== -60 || new Date(2026, 6, 15).getTimezoneOffset() !== -120) {
  throw new Error('the tests need the Europe/Berlin time zone');
}

afterEach(() => cleanup());
