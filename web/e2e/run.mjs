// Runs the browser tests against a private build of the page, served with the
// shell's content security policy and the fake shell injected.
// Usage: node e2e/run.mjs [name filter]
import { buildPage, disposeOnStop, fakeShellScript, launchBrowser, serve, openPage } from './harness.mjs';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { webDir } from './harness.mjs';

const filter = process.argv[2] ?? '';
const suites = readdirSync(join(webDir, 'e2e')).filter((f) => f.endsWith('.e2e.mjs')).sort();
const tests = [];
for (const suite of suites) {
  const mod = await import(join(webDir, 'e2e', suite));
  for (const t of mod.tests) tests.push({ ...t, name: `${suite.replace('.e2e.mjs', '')}: ${t.name}` });
}

const built = await buildPage();
disposeOnStop(built);
const server = await serve(built.outDir);
const shellScript = await fakeShellScript();
const browser = await launchBrowser();
const ctx = {
  outDir: built.outDir,
  server,
  open: (options) => openPage(browser, server, shellScript, options),
};

let failed = 0;
let ran = 0;
try {
  for (const t of tests) {
    if (!t.name.includes(filter)) continue;
    ran += 1;
    const started = Date.now();
    try {
      await t.run(ctx);
      console.log(`ok   ${t.name} (${Date.now() - started} ms)`);
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${t.name}\n${error?.stack ?? error}`);
    }
  }
} finally {
  await browser.close();
  await server.close();
  built.dispose();
}
console.log(`${ran - failed} of ${ran} browser tests passed`);
process.exit(failed === 0 && ran > 0 ? 0 : 1);
