// The native half of the licence manifest, read from a linked program: every
// shared library it loads (its dynamic dependencies, as the loader resolves
// them), the Debian package that owns each, that package's version, homepage
// and copyright file.
//
//   node gen_native_licenses.mjs --binary <program> --out <file.json>
//   node gen_native_licenses.mjs --binary <program> --same-links-as <other program>
//
// The second form fails when the two programs' dynamic dependencies differ: the
// build links the program twice (once without its page, to make the manifest
// that the page carries) and checks that both load the same libraries.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

const ECOSYSTEM = 'native';

function option(name) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : null;
}

function fail(message) {
  console.error(`gen_native_licenses: ${message}`);
  process.exit(1);
}

function run(command, args) {
  return execFileSync(command, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20 });
}

/** The libraries the program names itself (its DT_NEEDED entries), in order. */
function neededOf(binary) {
  return [...run('readelf', ['-d', '-W', binary]).matchAll(/\(NEEDED\)\s+Shared library: \[([^\]]+)\]/g)].map((m) => m[1]);
}

/** Every shared object the loader maps for the program, as absolute paths. */
function loadedLibraries(binary) {
  const paths = [];
  for (const line of run('ldd', [binary]).split('\n')) {
    const arrow = /=>\s+(\/\S+)\s+\(0x/.exec(line);
    const bare = /^\s*(\/\S+)\s+\(0x/.exec(line);
    if (arrow) paths.push(arrow[1]);
    else if (bare) paths.push(bare[1]);
    else if (/not found/.test(line)) fail(`${binary} needs a library that is not installed: ${line.trim()}`);
  }
  return [...new Set(paths)];
}

/** The owning package of each path (its name without the architecture). */
function owners(paths) {
  // dpkg records the path the package shipped; with a merged /usr that may be
  // the /lib form, the /usr/lib form, or the resolved file: ask for all at once.
  const spellings = new Map(
    paths.map((path) => {
      const real = realpathSync(path);
      return [path, [...new Set([path, real, ...[path, real].map(otherRoot)])]];
    }),
  );
  const asked = [...new Set([...spellings.values()].flat())];
  let out;
  try {
    out = run('dpkg-query', ['-S', ...asked]);
  } catch (error) {
    // Exit status 1 when some spellings are unknown; the known ones are printed.
    out = error.stdout ?? '';
  }
  const byPath = new Map();
  for (const line of out.split('\n')) {
    const m = /^(.+?): (\/.+)$/.exec(line);
    if (!m) continue;
    byPath.set(m[2], m[1].split(',')[0].trim().split(':')[0]);
  }
  const owner = new Map();
  for (const [path, names] of spellings) {
    const found = names.map((n) => byPath.get(n)).find(Boolean);
    if (!found) fail(`no Debian package owns ${path}`);
    owner.set(path, found);
  }
  return owner;
}

function otherRoot(path) {
  return path.startsWith('/usr/') ? path.slice(4) : `/usr${path}`;
}

/** The licence names of a machine-readable copyright file, in order of first use. */
function licensesOf(text) {
  if (!/^Format:\s*\S/m.test(text)) return '';
  const names = [];
  for (const paragraph of text.split(/\n\s*\n/)) {
    if (!/^Files:/m.test(paragraph)) continue;
    const m = /^License:[ \t]*(\S[^\n]*)$/m.exec(paragraph);
    if (!m) continue;
    const name = m[1].trim();
    if (!names.includes(name)) names.push(name);
  }
  return names.map((n) => (names.length > 1 && /\s(or|and)\s/i.test(n) ? `(${n})` : n)).join(' AND ');
}

function packageRows(names) {
  const fields = new Map();
  for (const line of run('dpkg-query', ['-W', '-f', '${Package}\t${Version}\t${Homepage}\n', ...names]).split('\n')) {
    const [name, version, homepage] = line.split('\t');
    if (name) fields.set(name, { version, homepage: (homepage ?? '').trim() });
  }
  return names.map((name) => {
    const info = fields.get(name);
    if (!info) fail(`dpkg knows no installed package ${name}`);
    const file = `/usr/share/doc/${name}/copyright`;
    if (!existsSync(file)) fail(`${name} has no copyright file at ${file}`);
    const licenseText = readFileSync(file, 'utf8');
    const row = {
      id: `${ECOSYSTEM}:${name}@${info.version}`,
      ecosystem: ECOSYSTEM,
      name,
      version: info.version,
      license: licensesOf(licenseText),
      licenseText,
    };
    if (info.homepage) row.repository = info.homepage;
    return row;
  });
}

const binary = option('--binary');
if (!binary) fail('missing --binary');
const other = option('--same-links-as');
if (other) {
  // The order follows the link line, which the page's object changes.
  const a = neededOf(binary).sort().join(' ');
  const b = neededOf(other).sort().join(' ');
  if (a !== b) fail(`${binary} and ${other} link different libraries:\n  ${a}\n  ${b}`);
  process.exit(0);
}
const out = option('--out');
if (!out) fail('missing --out');

const paths = loadedLibraries(binary);
if (paths.length === 0) fail(`${binary} loads no shared library; is it a dynamic program?`);
const owner = owners(paths);
const rows = packageRows([...new Set(owner.values())].sort());
const json = JSON.stringify(rows, null, 1) + '\n';
mkdirSync(dirname(out), { recursive: true });
// Leave an unchanged list untouched, so the page is not rebuilt for nothing.
if (!existsSync(out) || readFileSync(out, 'utf8') !== json) writeFileSync(out, json);
