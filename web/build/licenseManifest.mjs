// Vite plugin: the licence manifest of the settings view, made at build time.
//
// Rows: every npm package with code in the built script chunks (found from the
// bundle's own modules, versions and licences from package-lock.json, the text
// from each package's licence file), the native program's packages from the
// JSON file named by TAVIK_NATIVE_LICENSES (written by the native build from
// the linked tavik binary), and the program's own row (the repository's
// LICENSE). Importers call `licenseManifest()` from "virtual:license-manifest";
// the rows are filled in when the chunks are rendered, once the bundle's
// modules are known.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';

const VIRTUAL_ID = 'virtual:license-manifest';
const RESOLVED_ID = '\0' + VIRTUAL_ID;
const PLACEHOLDER = '__TAVIK_LICENSE_MANIFEST__';
const LICENSE_FILE = /^(licen[cs]e|copying|notice)(\.(md|txt|markdown))?$/i;

export const FRONTEND_ECOSYSTEM = 'npm';
export const NATIVE_ECOSYSTEM = 'native';

/** The package directory (relative to web/) and name of a bundled module, or null. */
export function packageOfModule(id, webDir) {
  const path = id.replace(/^\0/, '').split('?')[0];
  const at = path.lastIndexOf('/node_modules/');
  if (at < 0 || !path.startsWith(webDir)) return null;
  const rest = path.slice(at + '/node_modules/'.length).split('/');
  const name = rest[0].startsWith('@') ? `${rest[0]}/${rest[1]}` : rest[0];
  return { name, dir: path.slice(webDir.length + 1, at + '/node_modules/'.length) + name };
}

function licenseTextIn(dir) {
  const name = readdirSync(dir).sort().find((file) => LICENSE_FILE.test(file));
  if (!name) throw new Error(`${dir} has no licence file`);
  return readFileSync(join(dir, name), 'utf8');
}

function repositoryOf(manifest) {
  const repo = manifest.repository;
  const url = typeof repo === 'string' ? repo : repo?.url;
  if (!url) return undefined;
  return url.replace(/^git\+/, '').replace(/\.git$/, '').replace(/^github:/, 'https://github.com/');
}

/** The manifest rows of the npm packages at these lock-file paths. */
export function npmRows(webDir, packageDirs) {
  const lock = JSON.parse(readFileSync(join(webDir, 'package-lock.json'), 'utf8'));
  return [...packageDirs].sort().map((dir) => {
    const locked = lock.packages?.[dir];
    if (!locked) throw new Error(`${dir} is bundled but not in package-lock.json`);
    const full = join(webDir, dir);
    const own = JSON.parse(readFileSync(join(full, 'package.json'), 'utf8'));
    const name = own.name;
    const version = locked.version;
    return {
      id: `${FRONTEND_ECOSYSTEM}:${name}@${version}`,
      ecosystem: FRONTEND_ECOSYSTEM,
      name,
      version,
      license: locked.license ?? own.license ?? '',
      repository: repositoryOf(own),
      licenseText: licenseTextIn(full),
    };
  });
}

/** The program's own row, from the repository's LICENSE and the front end's version. */
export function ownRow(webDir) {
  const top = resolve(webDir, '..');
  const version = JSON.parse(readFileSync(join(webDir, 'package.json'), 'utf8')).version;
  return {
    id: `${NATIVE_ECOSYSTEM}:tavik@${version}`,
    ecosystem: NATIVE_ECOSYSTEM,
    name: 'tavik',
    version,
    license: 'MIT',
    licenseText: readFileSync(join(top, 'LICENSE'), 'utf8'),
  };
}

export function nativeRows(file) {
  if (!file) return [];
  const rows = JSON.parse(readFileSync(file, 'utf8'));
  if (!Array.isArray(rows)) throw new Error(`${file} holds no list of packages`);
  return rows;
}

export function licenseManifestPlugin({ webDir, nativeFile = process.env.TAVIK_NATIVE_LICENSES } = {}) {
  if (nativeFile && !existsSync(nativeFile)) throw new Error(`native licence list ${nativeFile} is missing`);
  let manifestJson = null;
  let building = false;
  return {
    name: 'tavik-license-manifest',
    configResolved(config) {
      building = config.command === 'build';
    },
    resolveId(id) {
      return id === VIRTUAL_ID ? RESOLVED_ID : null;
    },
    load(id) {
      if (id !== RESOLVED_ID) return null;
      // Outside a build (unit tests, the development server) nothing is bundled yet.
      if (!building) return 'export function licenseManifest() { return []; }';
      // Kept as one string and parsed on first use: the settings page holds no
      // licence objects until the licences are shown, and JSON is the fastest
      // form for a script engine to read a big table.
      return `let rows = null;
export function licenseManifest() {
  if (rows === null) rows = JSON.parse(${JSON.stringify(PLACEHOLDER)});
  return rows;
}`;
    },
    renderChunk(code, chunk, _options, meta) {
      if (!code.includes(PLACEHOLDER)) return null;
      if (manifestJson === null) {
        const dirs = new Set();
        for (const rendered of Object.values(meta.chunks)) {
          for (const [id, info] of Object.entries(rendered.modules)) {
            if (info.renderedLength === 0) continue;
            const found = packageOfModule(id, webDir);
            if (found) dirs.add(found.dir);
          }
        }
        const rows = [...npmRows(webDir, dirs), ...nativeRows(nativeFile), ownRow(webDir)];
        manifestJson = JSON.stringify(JSON.stringify(rows));
      }
      const next = code.replace(new RegExp(`(["'\`])${PLACEHOLDER}\\1`), () => manifestJson);
      if (next === code) this.error('the licence manifest placeholder was rewritten before it could be filled');
      return { code: next, map: null };
    },
  };
}
