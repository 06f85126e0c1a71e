import { describe, expect, it } from 'vitest';
import {
  classifyText,
  findMatch,
  formatByteSize,
  formatTextMeta,
  formatUseBadge,
  formatUseCount,
  fullTime,
  kindLabel,
  orderSnippets,
  previewMeta,
  relativeTime,
  rowMeta,
  rowSummary,
  sourceName,
  splitLines,
  summaryText,
  type DisplayKind,
} from './present';
import { lookup, formatMessage, type Translate } from '../shell/i18n';
import type { LanguageCode } from '../shell/types';
import { imageItem, snippetItem, textItem } from '../testing/fakeBackend';

const tr =
  (language: LanguageCode): Translate =>
  (key, values) =>
    values ? formatMessage(lookup(language, key), values) : lookup(language, key);
const en = tr('en');

// Local times in the test time zone (Europe/Berlin, set by the test script).
const at = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) => new Date(y, mo - 1, d, h, mi, s).getTime();

describe('classifyText', () => {
  const cases: [string, DisplayKind][] = [
    ['[1,2,3]', 'json'],
    ['{}', 'json'],
    ['  {"a": [1]}\n', 'json'],
    ['[1,2', 'text'],
    ['null', 'text'],
    ['42', 'number'],
    ['1,234.56', 'number'],
    ['-0.5', 'number'],
    ['+7', 'number'],
    ['12,34', 'text'],
    ['1,2345', 'text'],
    ['090-1234-5678', 'phone'],
    ['03-1234-5678', 'phone'],
    ['０９０－１２３４－５６７８', 'phone'],
    ['123-4567', 'postal'],
    ['〒123-4567', 'postal'],
    ['https://example.com/a?b=c', 'url'],
    ['http://x', 'url'],
    ['https://example.com more', 'text'],
    ['https://example.com\nmore', 'lines'],
    ['a.b+c@mail.example.org', 'email'],
    ['a@b', 'text'],
    ['a\tb\nc\td', 'table'],
    ['a\tb\nc d', 'lines'],
    ['const a = 1;\nconst b = 2;\nreturn a', 'code'],
    ['const a = 1\nconst b = 2\nreturn a', 'lines'],
    ['x = 1;\nif (ready) go();\ny', 'code'],
    ['x = 1;\nif (\ny', 'lines'],
    ['\n\nhello', 'text'],
    ['one\n\n\n', 'text'],
    ['', 'text'],
  ];
  it.each(cases)('%j is %s', (text, kind) => {
    expect(classifyText(text)).toBe(kind);
  });

  it('does not parse a huge bracketed text', () => {
    const huge = `[${'1,'.repeat(100_001)}1]`;
    expect(huge.length).toBeGreaterThan(200_000);
    expect(classifyText(huge)).toBe('text');
  });
});

describe('splitLines', () => {
  it.each([
    ['a\r\nb\rc\nd', ['a', 'b', 'c', 'd']],
    ['\n a\n\n b \n \n\t\n', ['', ' a', '', ' b ']],
    ['   ', []],
  ])('%j', (text, lines) => {
    expect(splitLines(text)).toEqual(lines);
  });
});

describe('summaries', () => {
  const cases: { text: string; query?: string; language?: LanguageCode; summary: string; match?: [number, number] }[] = [
    { text: '[1,2,3]', summary: '[ 3 items ]' },
    { text: '{}', summary: '{ }' },
    { text: '{"a":[1,2],"b":{"x":1},"c":null,"d":{}}', summary: '{ a[2], b{…}, c, d{…} }' },
    { text: 'a\tb\nc\td', summary: 'a · b +1 rows' },
    { text: 'a\t\t b \nc\td\ne\tf', language: 'ja', summary: 'a · b\u3000+2 行' },
    { text: 'import x from "y";\n\nexport default async function main() {\n  return 1;\n}', summary: 'export default async function main()' },
    { text: 'let a = 1;\nlet b = 2;\nreturn a;', summary: 'let a = 1;' },
    { text: '\n\n  first line  \nsecond', summary: 'first line' },
    { text: ' \n\t', summary: '(Empty text)' },
    { text: 'alpha\nbeta', query: 'beta', summary: '… beta', match: [2, 6] },
    { text: 'alpha\nbeta', query: 'ALP', summary: 'alpha', match: [0, 3] },
    { text: 'Hello World', query: '  world ', summary: 'Hello World', match: [6, 11] },
    { text: 'ＡＢＣ', query: 'abc', summary: 'ＡＢＣ', match: [0, 3] },
    { text: '株式会社 ㍿', query: '株式会社', summary: '株式会社 ㍿' },
    { text: '[1,2]', query: '1', summary: '[ 2 items ]' },
    { text: 'one\ntwo three', query: 'zzz', summary: 'one' },
    // Direction controls show as marks in their place, so a name reads as stored.
    { text: 'invoice_\u202Efdp.exe', summary: 'invoice_\uFFFDfdp.exe' },
    { text: 'a\u2067b\u2069 \u202Bc\u202C', query: 'c', summary: 'a\uFFFDb\uFFFD \uFFFDc\uFFFD', match: [6, 7] },
    { text: 'שלום\u200F world', summary: 'שלום\u200F world' },
    // Characters that take no room show in the summary where they could hide
    // something; where they shape what is drawn they stay.
    { text: 'pay\u200Bpal.com', query: 'pal', summary: 'pay\uFFFDpal.com', match: [4, 7] },
    { text: '\u2060\u200B', summary: '\uFFFD\uFFFD' },
    { text: 'a\uFEFFb', summary: 'a\uFFFDb' },
    { text: 'pay\u200Dpal pay\u200Cpal \u200Eok\u200F', summary: 'pay\uFFFDpal pay\uFFFDpal \uFFFDok\uFFFD' },
    { text: '👩\u200D💻 می\u200Cخواهم', summary: '👩\u200D💻 می\u200Cخواهم' },
    { text: 'x \u202Efdp.exe\u202C\u200B', summary: 'x \uFFFDfdp.exe\uFFFD\uFFFD' },
  ];
  it.each(cases)('$text with $query', ({ text, query = '', language = 'en', summary, match }) => {
    const item = textItem(text);
    const kind = classifyText(text);
    const got = rowSummary(item, kind, query, language, tr(language));
    expect(got.text).toBe(summary);
    expect(got.match).toEqual(match ? { start: match[0], end: match[1] } : null);
  });

  it('shows an image by its resolution and a snippet by its title', () => {
    expect(rowSummary(imageItem({ width: 1920, height: 1080 }), 'image', 'x', 'en', en)).toEqual({
      text: '1920×1080',
      match: null,
    });
    expect(rowSummary(snippetItem('Greeting', 'Hi'), 'snippet', 'eet', 'en', en)).toEqual({
      text: 'Greeting',
      match: { start: 2, end: 5 },
    });
  });

  it('gives no mark where normalisation changes the length', () => {
    expect(findMatch('㍿', '株式会社')).toBeNull();
  });

  it('labels kinds, lines with their count and grouped snippets by group', () => {
    const text = textItem(' a\nb\nc \n\n');
    expect(kindLabel(text, 'lines', en)).toBe('3 lines');
    expect(kindLabel(snippetItem('t', 'c', { groupName: 'Work' }), 'snippet', en)).toBe('Work');
    expect(kindLabel(snippetItem('t', 'c'), 'snippet', tr('zh-Hans'))).toBe('片段');
    expect(summaryText('', 'text', 'ja', tr('ja'))).toBe('(空のテキスト)');
  });
});

describe('times', () => {
  const now = at(2026, 7, 15, 0, 30);
  const cases: { t: number; now?: number; language?: LanguageCode; relative: string; full?: string }[] = [
    { t: now - 59_999, relative: 'just now' },
    { t: now + 5_000, relative: 'just now' },
    { t: now - 60_000, relative: '1m ago' },
    { t: at(2026, 7, 14, 23, 50), relative: '40m ago', full: 'Yesterday 23:50' },
    { t: at(2026, 7, 14, 23, 0), relative: 'Yesterday' },
    { t: at(2026, 7, 14, 23, 0), language: 'ja', relative: '昨日', full: '昨日 23:00' },
    { t: at(2026, 7, 14, 23, 50), language: 'zh-Hans', relative: '40 分钟前' },
    { t: at(2026, 7, 14, 23, 50), language: 'ja', relative: '40分前' },
    { t: at(2026, 7, 15, 0, 5), now: at(2026, 7, 15, 9, 5), relative: '00:05', full: 'Today 00:05' },
    { t: at(2026, 3, 7, 9, 5), relative: '3/7', full: '3/7 09:05' },
    { t: at(2024, 3, 7, 9, 5), relative: '3/7', full: '2024/3/7 09:05' },
    { t: at(2024, 3, 7, 9, 5), language: 'zh-Hans', relative: '3/7', full: '2024/3/7 09:05' },
    // Across the spring change of clocks (29 March: 02:00 becomes 03:00).
    { t: at(2026, 3, 29, 1, 50), now: at(2026, 3, 29, 3, 10), relative: '20m ago' },
    { t: at(2026, 3, 29, 0, 30), now: at(2026, 3, 30, 0, 10), relative: 'Yesterday' },
    { t: at(2026, 3, 28, 23, 30), now: at(2026, 3, 29, 3, 30), relative: 'Yesterday', full: 'Yesterday 23:30' },
    // Across the autumn change (25 October: 03:00 becomes 02:00), a 25-hour day.
    { t: at(2026, 10, 25, 0, 10), now: at(2026, 10, 25, 23, 50), relative: '00:10', full: 'Today 00:10' },
  ];
  it.each(cases)('$relative / $full', ({ t, now: n = now, language = 'en', relative, full }) => {
    expect(relativeTime(t, n, language)).toBe(relative);
    if (full) expect(fullTime(t, n, language)).toBe(full);
  });
});

describe('sizes and counts', () => {
  it.each([
    [1_048_576, '1 MB'],
    [1_310_720, '1.3 MB'],
    [1_572_864, '1.5 MB'],
    [1_100_000, '1 MB'],
    [10_433_332, '10 MB'],
    [500, '1 KB'],
    [0, '1 KB'],
    [1_536, '2 KB'],
    [1_048_575, '1024 KB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatByteSize(bytes)).toBe(text);
  });

  it.each<[string, LanguageCode, string]>([
    ['x', 'en', '1 char'],
    ['ab', 'en', '2 chars'],
    ['a\nb', 'en', '2 lines · 3 chars'],
    ['😀\nb\n', 'ja', '2行 · 4文字'],
    ['line', 'zh-Hans', '4 字'],
    ['a\nb\nc', 'zh-Hans', '3 行 · 5 字'],
  ])('text meta of %j in %s', (text, language, meta) => {
    expect(formatTextMeta(text, language)).toBe(meta);
  });

  it.each<[number, LanguageCode, string, string]>([
    [0, 'en', '', 'Used 0 times'],
    [1, 'en', '1×', 'Used 1 time'],
    [3, 'ja', '3回', '3回使用'],
    [3, 'zh-Hans', '3 次', '已使用 3 次'],
  ])('use count %d in %s', (n, language, badge, count) => {
    expect(formatUseBadge(n, language)).toBe(badge);
    expect(formatUseCount(n, language)).toBe(count);
  });

  it('builds row metas and preview heads', () => {
    const now = at(2026, 7, 15, 12, 0);
    const long = textItem('a\nb\nc\nd', { copiedAt: now - 120_000, hasRichText: true });
    expect(rowMeta(long, 'lines', now, 'en')).toBe('2m ago');
    const code = textItem('let a;\nlet b;\nreturn a;', { copiedAt: now - 120_000 });
    expect(rowMeta(code, 'code', now, 'en')).toBe('3 lines · 2m ago');
    expect(rowMeta(snippetItem('t', 'c', { usedCount: 0 }), 'snippet', now, 'en')).toBe('');
    expect(previewMeta(long, 'en', en)).toBe('4 lines · 7 chars · Rich text');
    expect(previewMeta(imageItem({ width: 4, height: 3, byteSize: 1_310_720 }), 'en', en)).toBe('4×3 · 1.3 MB');
    expect(previewMeta(snippetItem('t', 'c', { groupName: 'G', usedCount: 1 }), 'en', en)).toBe('G · Used 1 time');
    expect(previewMeta(snippetItem('t', 'c'), 'en', en)).toBe('Used 0 times');
  });
});

describe('sourceName', () => {
  it.each<[string | null, string]>([
    ['tavik.exe', 'tavik'],
    ['NOTEPAD.EXE', 'NOTEPAD'],
    ['com.example.Editor', 'Editor'],
    ['  firefox  ', 'firefox'],
    ['   ', 'Unknown app'],
    [null, 'Unknown app'],
    ['trailing.', 'Unknown app'],
  ])('%j shows %s', (app, name) => {
    expect(sourceName(textItem('x', { sourceApp: app }), '(No group)', 'Unknown app')).toBe(name);
  });

  it('names a snippet by its group', () => {
    expect(sourceName(snippetItem('t', 'c', { groupName: 'Mail' }), 'none', 'app')).toBe('Mail');
    expect(sourceName(snippetItem('t', 'c'), 'none', 'app')).toBe('none');
  });
});

describe('orderSnippets', () => {
  it('puts pinned snippets first and the rest by group with numeric order, ungrouped last', () => {
    const s = (id: string, groupName: string | null, isPinned = false) => snippetItem(id, id, { id, groupName, isPinned });
    const items = [s('a', 'Group 10'), s('b', null), s('c', 'Group 2'), s('d', 'Group 10', true), s('e', ''), s('f', 'Group 2')];
    const history = textItem('h', { id: 'h' });
    expect(orderSnippets([...items, history], 'en').map((i) => i.id)).toEqual(['h', 'd', 'c', 'f', 'a', 'b', 'e']);
  });
});
