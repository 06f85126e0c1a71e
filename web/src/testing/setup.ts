import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

// Dates are formatted in local time; the tests fix a zone with summer time.
process.env.TZ = 'Europe/Berlin';
if (new Date(2026, 0, 15).getTimezoneOffset() !== -60 || new Date(2026, 6, 15).getTimezoneOffset() !== -120) {
  throw new Error('the tests need the Europe/Berlin time zone');
}

// A busy machine (the desktop suites run beside these) can take more than the
// library's one second for a render; the waits stay bounded.
configure({ asyncUtilTimeout: 10000 });

afterEach(() => cleanup());
