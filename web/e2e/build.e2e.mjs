import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { listFiles } from './harness.mjs';

export const tests = [
  {
    name: 'the build has the layout the program embeds',
    async run({ outDir }) {
      const files = listFiles(outDir);
      assert.equal(files.length, 4, files.join(', '));
      assert.ok(files.includes('index.html'));
      assert.equal(files.filter((f) => /^assets\/index-[\w-]+\.js$/.test(f)).length, 1, files.join(', '));
      assert.equal(files.filter((f) => /^assets\/AnnotateWindow-[\w-]+\.js$/.test(f)).length, 1, files.join(', '));
      assert.equal(files.filter((f) => f.endsWith('.css')).length, 1, files.join(', '));
      assert.ok(/^assets\/index-[\w-]+\.css$/.test(files.find((f) => f.endsWith('.css'))));
      assert.ok(!files.some((f) => f.endsWith('.map')));
      const html = readFileSync(join(outDir, 'index.html'), 'utf8');
      const scripts = [...html.matchAll(/<script\b[^>]*>([\s\S]*?)<\/script>/g)];
      assert.equal(scripts.length, 1);
      assert.equal(scripts[0][1].trim(), '', 'no inline script');
      assert.match(scripts[0][0], /type="module"/);
      assert.match(scripts[0][0], /crossorigin/);
      assert.match(html, /<link rel="stylesheet" crossorigin href="\/assets\/index-[\w-]+\.css">/);
      assert.match(html, /<div id="root"><\/div>/);
      for (const js of files.filter((f) => f.endsWith('.js'))) {
        assert.doesNotMatch(readFileSync(join(outDir, js), 'utf8'), /sourceMappingURL/);
      }
      // The drawing library travels in the annotate chunk only.
      const main = readFileSync(join(outDir, files.find((f) => /^assets\/index-[\w-]+\.js$/.test(f))), 'utf8');
      const annotate = readFileSync(join(outDir, files.find((f) => f.startsWith('assets/AnnotateWindow-'))), 'utf8');
      assert.doesNotMatch(main, /Konva/);
      assert.match(annotate, /Konva/);
    },
  },
  {
    name: 'each window address loads its view under the policy with no violation',
    async run({ open }) {
      for (const [search, selector] of [
        ['', '.launcher-root'],
        ['?window=settings', '.settings-window'],
        ['?window=annotate', '.annotate-window'],
      ]) {
        const p = await open({ search });
        try {
          await p.page.waitForSelector(selector, { state: 'attached', timeout: 10000 });
          assert.deepEqual(await p.violations(), []);
          assert.deepEqual(p.problems, []);
        } finally {
          await p.close();
        }
      }
    },
  },
];
