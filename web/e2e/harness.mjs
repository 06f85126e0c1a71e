// Shared pieces of the browser tests and the benchmark: a private build of the
// page, a tiny server that serves it with the shell's content security
// policy, the fake shell bundled for injection, and Debian's Chromium.
import { createHash } from 'node:crypto';
import { createServer } from 'node:http';
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { extname, join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build as viteBuild } from 'vite';
import { build as esbuild } from 'esbuild';
import { chromium } from 'playwright-core';

export const webDir = resolve(dirname(fileURLToPath(import.meta.url)), '..');

export const BASE_POLICY =
  "default-src 'self' ipc: http://ipc.localhost; img-src 'self' asset: http://asset.localhost";

/** Builds the page into a private directory so a concurrent build of dist/ is never disturbed. */
export async function buildPage() {
  const outDir = mkdtempSync(join(tmpdir(), 'tavik-web-'));
  await viteBuild({
    root: webDir,
    configFile: join(webDir, 'vite.config.ts'),
    logLevel: 'warn',
    build: { outDir, emptyOutDir: true },
  });
  return { outDir, dispose: () => rmSync(outDir, { recursive: true, force: true }) };
}

export function listFiles(dir, prefix = '') {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out.push(...listFiles(full, `${prefix}${name}/`));
    else out.push(`${prefix}${name}`);
  }
  return out.sort();
}

/** The policy as the shell serves a page: the base text plus a hash per script asset. */
export function servedPolicy(outDir) {
  const hashes = listFiles(outDir)
    .filter((f) => f.endsWith('.js'))
    .map((f) => `'sha256-${createHash('sha256').update(readFileSync(join(outDir, f))).digest('base64')}'`);
  return `${BASE_POLICY}; script-src 'self' ${hashes.join(' ')}`;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
};

/** Serves outDir on 127.0.0.1 with the policy header on every response. */
export function serve(outDir, extraRoutes = {}) {
  const policy = servedPolicy(outDir);
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const route = extraRoutes[path];
    const file = path === '/' ? '/index.html' : path;
    const full = join(outDir, file);
    res.setHeader('Content-Security-Policy', policy);
    if (path === '/favicon.ico') {
      // Chromium asks for one on its own; the program's webview does not.
      res.statusCode = 204;
      res.end();
      return;
    }
    if (route) {
      res.setHeader('Content-Type', route.type);
      res.end(route.body);
      return;
    }
    if (!full.startsWith(outDir) || !statSafe(full)) {
      res.statusCode = 404;
      res.end('not found');
      return;
    }
    res.setHeader('Content-Type', TYPES[extname(full)] ?? 'application/octet-stream');
    res.end(readFileSync(full));
  });
  return new Promise((ok) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      ok({ origin: `http://127.0.0.1:${port}`, policy, close: () => new Promise((c) => server.close(c)) });
    });
  });
}

function statSafe(p) {
  try {
    return statSync(p).isFile();
  } catch {
    return false;
  }
}

/** The fake shell as one script to inject before the page's own. */
export async function fakeShellScript() {
  const result = await esbuild({
    entryPoints: [join(webDir, 'e2e/inject.ts')],
    bundle: true,
    write: false,
    format: 'iife',
    target: 'es2022',
    logLevel: 'silent',
  });
  return result.outputFiles[0].text;
}

export const CHROMIUM = process.env.TAVIK_CHROMIUM ?? '/usr/bin/chromium';

export function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none', '--disable-lcd-text'],
  });
}

/**
 * Opens a page of the built front end with the fake shell holding `scenario`
 * (the FakeBackend state). Policy violations and page errors are collected.
 */
export async function openPage(browser, server, shellScript, { scenario = {}, search = '', viewport, colorScheme = 'light', reducedMotion = 'reduce' } = {}) {
  const context = await browser.newContext({
    viewport: viewport ?? { width: 1200, height: 800 },
    deviceScaleFactor: 1,
    colorScheme,
    reducedMotion,
    locale: 'en-US',
    timezoneId: 'Europe/Berlin',
  });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console error: ${m.text()}`);
  });
  await page.addInitScript((s) => {
    window.__tavik_scenario = s;
    window.__csp_violations = [];
    document.addEventListener('securitypolicyviolation', (e) => {
      window.__csp_violations.push(`${e.violatedDirective} ${e.blockedURI}`);
    });
  }, scenario);
  await page.addInitScript({ content: shellScript });
  await page.goto(`${server.origin}/index.html${search}`);
  return {
    page,
    problems,
    violations: () => page.evaluate(() => window.__csp_violations.slice()),
    close: () => context.close(),
  };
}
