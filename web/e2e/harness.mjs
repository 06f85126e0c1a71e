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
import zlib from 'node:zlib';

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

/** Makes a run stopped from outside (SIGINT, SIGTERM) still remove its private build. */
export function disposeOnStop(built) {
  for (const signal of ['SIGINT', 'SIGTERM']) {
    process.on(signal, () => {
      built.dispose();
      process.exit(1);
    });
  }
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
 * (the FakeBackend state) and `files` ({path: {type, body}}) served beside the
 * page. Policy violations and page errors are collected.
 */
export async function openPage(
  browser,
  server,
  shellScript,
  { scenario = {}, search = '', viewport, colorScheme = 'light', reducedMotion = 'reduce', files = {} } = {},
) {
  const context = await browser.newContext({
    viewport: viewport ?? { width: 1200, height: 800 },
    deviceScaleFactor: 1,
    colorScheme,
    reducedMotion,
    locale: 'en-US',
    timezoneId: 'Europe/Berlin',
  });
  // Extra files of this page only (pictures of the history), served from its own origin.
  for (const [path, { type, body }] of Object.entries(files)) {
    await context.route(`${server.origin}${path}`, (route) =>
      route.fulfill({ status: 200, contentType: type, body, headers: { 'Content-Security-Policy': server.policy } }),
    );
  }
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

/** Decodes an 8-bit RGB or RGBA PNG (as Chromium's screenshots are) into pixels. */
export function decodePng(buffer) {
  const { inflateSync } = zlib;
  let pos = 8;
  let width = 0;
  let height = 0;
  let channels = 4;
  const idat = [];
  while (pos < buffer.length) {
    const length = buffer.readUInt32BE(pos);
    const type = buffer.toString('latin1', pos + 4, pos + 8);
    const data = buffer.subarray(pos + 8, pos + 8 + length);
    if (type === 'IHDR') {
      width = data.readUInt32BE(0);
      height = data.readUInt32BE(4);
      if (data[8] !== 8 || (data[9] !== 6 && data[9] !== 2)) throw new Error('unsupported PNG form');
      channels = data[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') idat.push(data);
    pos += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const out = Buffer.alloc(width * height * 4);
  const prev = Buffer.alloc(stride);
  const line = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const src = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0;
      const b = prev[i];
      const c = i >= channels ? prev[i - channels] : 0;
      let v = src[i];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      line[i] = v & 0xff;
    }
    for (let x = 0; x < width; x++) {
      const o = (y * width + x) * 4;
      out[o] = line[x * channels];
      out[o + 1] = line[x * channels + 1];
      out[o + 2] = line[x * channels + 2];
      out[o + 3] = channels === 4 ? line[x * channels + 3] : 255;
    }
    line.copy(prev);
  }
  return { width, height, pixel: (x, y) => [...out.subarray((y * width + x) * 4, (y * width + x) * 4 + 4)] };
}

/** Encodes an 8-bit RGBA PNG; `pixel(x, y)` gives [r, g, b, a]. */
export function encodePng(width, height, pixel) {
  const stride = width * 4 + 1;
  const raw = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const [r, g, b, a] = pixel(x, y);
      const o = y * stride + 1 + x * 4;
      raw[o] = r;
      raw[o + 1] = g;
      raw[o + 2] = b;
      raw[o + 3] = a;
    }
  }
  const chunk = (type, data) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, 'latin1');
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(zlib.crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 6;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}
