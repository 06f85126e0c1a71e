// Injected ahead of the page in the browser tests: the fake shell, holding the
// scenario the test put in window.__tavik_scenario, reachable as window.__fake.
import { FakeBackend, installFakeShell, type FakeBackendState } from '../src/testing/fakeBackend';

declare global {
  interface Window {
    __tavik_scenario?: FakeBackendState;
    __fake?: FakeBackend;
  }
}

const backend = new FakeBackend(window.__tavik_scenario ?? {});
window.__fake = backend;
installFakeShell(backend);
