// Compiles a directory of built web files into a C++ asset table: every file
// Brotli-compressed (quality 11, 22-bit window) under its absolute URL path, plus
// the SHA-256 policy hash of each script.
//
//   node gen_assets.mjs --dist <dir> --out <file.cpp> --function <ns::name> [--weak]
//
// --weak makes the table a default that a program's own table replaces.
import { createHash } from 'node:crypto';
import { readFileSync, readdirSync, statSync, writeFileSync, mkdirSync } from 'node:fs';
import { dirname, join, relative, sep } from 'node:path';
import { brotliCompressSync, constants } from 'node:zlib';

function arg(name) {
  const i = process.argv.indexOf(name);
  if (i < 0 || i + 1 >= process.argv.length) {
    console.error(`missing ${name}`);
    process.exit(2);
  }
  return process.argv[i + 1];
}

const dist = arg('--dist');
const out = arg('--out');
const fn = arg('--function');
const weak = process.argv.includes('--weak');

function walk(dir) {
  const found = [];
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    const st = statSync(full);
    if (st.isDirectory()) found.push(...walk(full));
    else if (st.isFile()) found.push(full);
  }
  return found;
}

const files = walk(dist);
if (!files.some((f) => relative(dist, f) === 'index.html')) {
  console.error(`${dist} has no index.html`);
  process.exit(1);
}

const cppString = (s) => JSON.stringify(s); // paths and hashes are plain ASCII
let arrays = '';
const entries = [];
const hashes = [];
files.forEach((file, i) => {
  const data = readFileSync(file);
  const path = '/' + relative(dist, file).split(sep).join('/');
  if (!/^[\x21-\x7e]+$/.test(path) || path.includes('"') || path.includes('\\')) {
    console.error(`unsupported asset file name ${path}`);
    process.exit(1);
  }
  const packed = brotliCompressSync(data, {
    params: {
      [constants.BROTLI_PARAM_QUALITY]: 11,
      [constants.BROTLI_PARAM_LGWIN]: 22,
      [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
    },
  });
  let bytes = '';
  for (let j = 0; j < packed.length; j++) {
    bytes += packed[j] + (j % 24 === 23 ? ',\n' : ',');
  }
  arrays += `const std::uint8_t asset_${i}[] = {\n${bytes}};\n`;
  entries.push(`  {${cppString(path)}, {asset_${i}, sizeof asset_${i}}, ${data.length}},`);
  if (path.endsWith('.js') || path.endsWith('.mjs')) {
    hashes.push(`'sha256-${createHash('sha256').update(data).digest('base64')}'`);
  }
});

const parts = fn.split('::');
const name = parts.pop();
const ns = parts.join('::');
const hashList = hashes.length ? hashes.map((h) => `  ${cppString(h)},`).join('\n') : '';
const code = `// Generated from ${relative(process.cwd(), dist) || dist} by gen_assets.mjs; do not edit.
#include <cstdint>
#include <string_view>

#include "manifest/manifest.h"

namespace {
${arrays}
const tavik::manifest::Asset assets[] = {
${entries.join('\n')}
};
${hashes.length ? `const std::string_view hashes[] = {\n${hashList}\n};` : ''}
}  // namespace

${ns ? `namespace ${ns} {\n` : ''}
${weak ? '[[gnu::weak]] ' : ''}const tavik::manifest::AssetTable& ${name}() {
  static const tavik::manifest::AssetTable table{assets, ${hashes.length ? 'hashes' : '{}'}};
  return table;
}
${ns ? `}  // namespace ${ns}\n` : ''}`;

mkdirSync(dirname(out), { recursive: true });
writeFileSync(out, code);
