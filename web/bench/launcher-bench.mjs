// Keystroke to rendered list in headless Chromium: 100 results of which 10
// are 100,000-character texts. Each run types "x" (every row then marks its
// match) or erases it (no marks), and waits for the list to show the new
// answer and for the next frame. Prints the median of 20 runs and more.
// Usage: node bench/launcher-bench.mjs [runs]
import { buildPage, disposeOnStop, fakeShellScript, launchBrowser, openPage, serve } from '../e2e/harness.mjs';

const runs = Number(process.argv[2] ?? 20);

function scenario(longCount) {
  const history = [];
  const line = 'lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ';
  for (let i = 0; i < 100; i++) {
    const long = i % 10 === 5 && history.filter((h) => h.text.length >= 100_000).length < longCount;
    let text = `item ${i} x copied text`;
    if (long) {
      // Half of the long texts are one line, half are many lines.
      const body = i % 20 === 5 ? line.repeat(1300) : `${line}\n`.repeat(1300);
      text = `long ${i} x ${body}`.slice(0, 100_000);
    }
    history.push({
      mode: 'history',
      kind: 'text',
      id: `b${i}`,
      text,
      copiedAt: Date.now() - i * 60_000,
      sourceApp: 'org.example.Editor',
      usedCount: 1,
      isPinned: false,
      hasRichText: false,
    });
  }
  return { history, settings: { theme: 'light', language: 'en' } };
}

async function measure(browser, server, shell, longCount) {
  const p = await openPage(browser, server, shell, { scenario: scenario(longCount) });
  const { page } = p;
  await page.waitForFunction(() => document.querySelectorAll('.item-row').length === 100);
  await page.evaluate(() => {
    window.__keys = [];
    document.addEventListener('keydown', () => window.__keys.push(performance.now()), true);
    // Resolves with the time from keystroke n's keydown to the frame after the list shows its answer.
    window.__marks = (want, n) =>
      new Promise((resolve) => {
        const done = () => {
          requestAnimationFrame(() => setTimeout(() => resolve(performance.now() - window.__keys[n]), 0));
        };
        const check = () => {
          if (window.__keys.length <= n) return false;
          const marked = document.querySelectorAll('.item-row-match').length;
          return document.querySelectorAll('.item-row').length === 100 && (want ? marked === 100 : marked === 0);
        };
        if (check()) return done();
        const observer = new MutationObserver(() => {
          if (check()) {
            observer.disconnect();
            done();
          }
        });
        observer.observe(document.querySelector('.item-list'), { subtree: true, childList: true, characterData: true });
      });
  });
  const times = [];
  for (let i = 0; i < runs; i++) {
    const typing = i % 2 === 0;
    const waited = page.evaluate(([want, n]) => window.__marks(want, n), [typing, i]);
    await page.keyboard.press(typing ? 'x' : 'Backspace');
    times.push(await waited);
  }
  const dom = await page.evaluate(() => document.querySelector('.item-list').textContent.length);
  await p.close();
  return { times, dom };
}

function summary(label, { times, dom }) {
  const sorted = [...times].sort((a, b) => a - b);
  const median = sorted.length % 2 ? sorted[(sorted.length - 1) / 2] : (sorted[sorted.length / 2 - 1] + sorted[sorted.length / 2]) / 2;
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  console.log(
    `${label}: median ${median.toFixed(1)} ms, mean ${mean.toFixed(1)} ms, min ${sorted[0].toFixed(1)} ms, max ${sorted.at(-1).toFixed(1)} ms over ${times.length} keystrokes; list text in the page ${dom} chars`,
  );
}

const built = await buildPage();
disposeOnStop(built);
const server = await serve(built.outDir);
const shell = await fakeShellScript();
const browser = await launchBrowser();
try {
  summary('100 results, 10 of 100,000 chars', await measure(browser, server, shell, 10));
  summary('100 short results (baseline)', await measure(browser, server, shell, 0));
} finally {
  await browser.close();
  await server.close();
  built.dispose();
}
