// How an item is shown: its display kind, one-line summary with the matched
// part of the query, the row's meta text, the preview head's texts, times,
// sizes, the application name and the order of snippets by group. Everything
// here is computed from the item, the query, the language and the clock.

import type { LanguageCode, LauncherItemDto } from '../shell/types';
import type { MessageKey } from '../shell/texts';
import type { Translate } from '../shell/i18n';

export type DisplayKind =
  | 'image'
  | 'snippet'
  | 'json'
  | 'code'
  | 'url'
  | 'email'
  | 'postal'
  | 'phone'
  | 'number'
  | 'table'
  | 'lines'
  | 'text';

export interface Match {
  start: number;
  end: number;
}

export interface Summary {
  text: string;
  match: Match | null;
}

export const JSON_SIZE_LIMIT = 200_000;
export const ELLIPSIS_PREFIX = '… ';
export const SECRET_MASK = '••••••';
export const NO_GROUP_KEY = '__no_group__';

export const KIND_LABEL_KEYS: Record<DisplayKind, MessageKey> = {
  image: 'launcher.kind.image',
  snippet: 'launcher.kind.snippet',
  json: 'launcher.kind.json',
  code: 'launcher.kind.code',
  url: 'launcher.kind.url',
  email: 'launcher.kind.email',
  postal: 'launcher.kind.postal',
  phone: 'launcher.kind.phone',
  number: 'launcher.kind.number',
  table: 'launcher.kind.table',
  lines: 'launcher.kind.lines',
  text: 'launcher.kind.text',
};

export function isMonoKind(kind: DisplayKind): boolean {
  return kind === 'json' || kind === 'code';
}

/** The text's lines (split at CR LF, CR or LF), without blank lines at the end. */
export function splitLines(text: string): string[] {
  const lines = text.split(/\r\n|\r|\n/);
  while (lines.length > 0 && lines[lines.length - 1].trim() === '') lines.pop();
  return lines;
}

export function countLines(text: string): number {
  return splitLines(text).length;
}

export function normalizeForSearch(text: string): string {
  return text.normalize('NFKC').toLowerCase();
}

/** Parses a text that looks like a JSON object or array; none for anything else. */
export function parseJsonLike(text: string): object | null {
  const t = text.trim();
  if (t.length > JSON_SIZE_LIMIT || (t[0] !== '{' && t[0] !== '[')) return null;
  try {
    const value: unknown = JSON.parse(t);
    return value !== null && typeof value === 'object' ? value : null;
  } catch {
    return null;
  }
}

const DECLARATION = /(^|\n)\s*(import|export|function|const|let|def|class|return|if \(|#include|SELECT)\b/;
const CODE_PUNCTUATION = /[;{}()]/;
const URL_PATTERN = /^https?:\/\/\S+$/;
const EMAIL_PATTERN = /^[\w.+-]+@[\w-]+(\.[\w-]+)+$/;
const POSTAL_PATTERN = /^〒?\d{3}-\d{4}$/;
const PHONE_PATTERN = /^0\d{1,4}-\d{1,4}-\d{3,4}$/;
const NUMBER_PATTERN = /^[+-]?(\d{1,3}(,\d{3})+|\d+)(\.\d+)?$/;
const CODE_LINE = /^\s*(export\s+)?(default\s+)?(async\s+)?(function|class|def|const|let|interface|type|fn|pub fn|func)\b/;

export function classifyText(text: string): DisplayKind {
  const t = text.trim();
  if (parseJsonLike(t)) return 'json';
  const lines = splitLines(t);
  if (lines.length >= 3 && DECLARATION.test(lines.join('\n')) && CODE_PUNCTUATION.test(t)) return 'code';
  const n = t.normalize('NFKC');
  if (URL_PATTERN.test(n)) return 'url';
  if (EMAIL_PATTERN.test(n)) return 'email';
  if (POSTAL_PATTERN.test(n)) return 'postal';
  if (PHONE_PATTERN.test(n)) return 'phone';
  if (NUMBER_PATTERN.test(n)) return 'number';
  if (lines.length >= 2 && lines.every((line) => line.includes('\t'))) return 'table';
  if (lines.length >= 2) return 'lines';
  return 'text';
}

export function displayKind(item: LauncherItemDto): DisplayKind {
  if (item.kind === 'image') return 'image';
  if (item.kind === 'snippet') return 'snippet';
  return classifyText(item.text);
}

export function kindLabel(item: LauncherItemDto, kind: DisplayKind, t: Translate): string {
  if (item.kind === 'snippet' && item.groupName) return shownText(item.groupName);
  if (kind === 'lines' && item.kind === 'text') return t(KIND_LABEL_KEYS.lines, { n: countLines(item.text.trim()) });
  return t(KIND_LABEL_KEYS[kind]);
}

/** Where the normalised query q sits in text, when normalising keeps the positions. */
export function findMatch(text: string, q: string): Match | null {
  const m = normalizeForSearch(text);
  if (m.length !== text.length) return null;
  const at = m.indexOf(q);
  return at < 0 ? null : { start: at, end: at + q.length };
}

function firstNonBlank(lines: string[]): number {
  return lines.findIndex((line) => line.trim() !== '');
}

export function summaryText(text: string, kind: DisplayKind, language: LanguageCode, t: Translate): string {
  const lines = splitLines(text);
  const first = firstNonBlank(lines);
  if (first < 0) return t('launcher.format.blankText');
  const r = lines[first].trim();
  if (kind === 'json') {
    const value = parseJsonLike(text);
    if (Array.isArray(value)) return t('launcher.summary.jsonArray', { n: value.length });
    if (value) {
      const keys = Object.entries(value as Record<string, unknown>).map(([key, v]) => {
        if (Array.isArray(v)) return `${key}[${v.length}]`;
        if (v !== null && typeof v === 'object') return `${key}{…}`;
        return key;
      });
      return keys.length === 0 ? '{ }' : `{ ${keys.join(', ')} }`;
    }
    return r;
  }
  if (kind === 'code') {
    const line = lines.find((l) => CODE_LINE.test(l)) ?? r;
    return line.trim().replace(/\s*\{\s*$/, '');
  }
  if (kind === 'table') {
    const cells = lines[0]
      .split('\t')
      .map((cell) => cell.trim())
      .filter((cell) => cell !== '');
    const gap = language === 'en' ? ' ' : '\u3000';
    return `${cells.join(' · ')}${gap}${t('launcher.summary.tableMore', { n: lines.length - 1 })}`;
  }
  return r;
}

// Direction embeddings, overrides and isolates in a copied text reorder what
// is drawn: "invoice_\u202Efdp.exe" would read "invoice_exe.pdf". Wherever an
// item's text is shown (row, shelf, preview, large preview) each stands as a
// visible mark in its place, one character for one, so matches keep their
// positions. The one-line summary also shows characters that take no room,
// so that "pay\u200Bpal" does not pass for "paypal": zero-width spaces, word
// joiners and zero-width no-break spaces always; the joiners and the direction
// marks where they touch an ASCII letter or digit, which they never shape
// (beside Hebrew, Arabic, Indic letters or emoji they do, and stay).
const SHOWN_MARK = '\uFFFD';
const DIRECTION_CONTROLS = /[\u202A-\u202E\u2066-\u2069]/g;
const ZERO_WIDTH =
  /[\u200B\u2060\uFEFF\u180E]|(?<=[A-Za-z0-9])[\u200C-\u200F\u061C]|[\u200C-\u200F\u061C](?=[A-Za-z0-9])/g;

/** An item's text as a view shows it; `line` for the one-line summary. */
export function shownText(text: string, line = false): string {
  const shown = text.replace(DIRECTION_CONTROLS, SHOWN_MARK);
  return line ? shown.replace(ZERO_WIDTH, SHOWN_MARK) : shown;
}

export function rowSummary(
  item: LauncherItemDto,
  kind: DisplayKind,
  query: string,
  language: LanguageCode,
  t: Translate,
): Summary {
  const summary = plainRowSummary(item, kind, query, language, t);
  return { ...summary, text: shownText(summary.text, true) };
}

function plainRowSummary(
  item: LauncherItemDto,
  kind: DisplayKind,
  query: string,
  language: LanguageCode,
  t: Translate,
): Summary {
  const q = normalizeForSearch(query).trim();
  if (item.kind === 'image') return { text: `${item.width}×${item.height}`, match: null };
  if (item.kind === 'snippet') return { text: item.title, match: q ? findMatch(item.title, q) : null };
  if (q) {
    const lines = splitLines(item.text);
    const s = firstNonBlank(lines);
    const h = lines.findIndex((line) => normalizeForSearch(line).includes(q));
    if (h >= 0 && h !== s) {
      const line = lines[h].trim();
      const found = findMatch(line, q);
      const shift = ELLIPSIS_PREFIX.length;
      return {
        text: ELLIPSIS_PREFIX + line,
        match: found ? { start: found.start + shift, end: found.end + shift } : null,
      };
    }
  }
  const text = summaryText(item.text, kind, language, t);
  const structured = kind === 'json' || kind === 'code' || kind === 'table';
  return { text, match: !structured && q ? findMatch(text, q) : null };
}

type Phrases = { en: string; ja: string; zh: string };
function pick(language: LanguageCode, p: Phrases): string {
  if (language === 'en') return p.en;
  if (language === 'zh-Hans') return p.zh;
  return p.ja;
}

function plural(n: number, one: string, other: string): string {
  return n === 1 ? one : other;
}

export function formatLineCount(n: number, language: LanguageCode): string {
  return pick(language, { en: `${n} ${plural(n, 'line', 'lines')}`, zh: `${n} 行`, ja: `${n}行` });
}

export function formatUseCount(n: number, language: LanguageCode): string {
  return pick(language, { en: `Used ${n} ${plural(n, 'time', 'times')}`, zh: `已使用 ${n} 次`, ja: `${n}回使用` });
}

export function formatUseBadge(n: number, language: LanguageCode): string {
  if (n <= 0) return '';
  return pick(language, { en: `${n}×`, zh: `${n} 次`, ja: `${n}回` });
}

export function formatByteSize(bytes: number): string {
  const MB = 1_048_576;
  if (bytes >= MB) {
    const x = bytes / MB;
    if (Number.isInteger(x)) return `${x} MB`;
    const rounded = (Math.floor(x * 10 + 0.5) / 10).toFixed(1).replace(/\.0$/, '');
    return `${rounded} MB`;
  }
  return `${Math.max(1, Math.floor(bytes / 1024 + 0.5))} KB`;
}

export function formatImageMeta(width: number, height: number, bytes: number): string {
  return `${width}×${height} · ${formatByteSize(bytes)}`;
}

function codePointCount(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    // A high surrogate followed by a low one is one code point.
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) i++;
    }
    n++;
  }
  return n;
}

export function formatTextMeta(text: string, language: LanguageCode): string {
  const lines = countLines(text);
  const n = codePointCount(text);
  const chars = pick(language, { en: `${n} ${plural(n, 'char', 'chars')}`, zh: `${n} 字`, ja: `${n}文字` });
  return lines <= 1 ? chars : `${formatLineCount(lines, language)} · ${chars}`;
}

function dayNumber(ms: number): number {
  const d = new Date(ms);
  return Math.floor(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);
}

function clock(ms: number): string {
  const d = new Date(ms);
  return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
}

const YESTERDAY: Phrases = { en: 'Yesterday', zh: '昨天', ja: '昨日' };
const TODAY: Phrases = { en: 'Today', zh: '今天', ja: '今日' };

export function relativeTime(ms: number, now: number, language: LanguageCode): string {
  const d = now - ms;
  if (d < 60_000) return pick(language, { en: 'just now', zh: '刚刚', ja: 'たった今' });
  if (d < 3_600_000) {
    const m = Math.floor(d / 60_000);
    return pick(language, { en: `${m}m ago`, zh: `${m} 分钟前`, ja: `${m}分前` });
  }
  const k = dayNumber(now) - dayNumber(ms);
  if (k <= 0) return clock(ms);
  if (k === 1) return pick(language, YESTERDAY);
  const date = new Date(ms);
  return `${date.getMonth() + 1}/${date.getDate()}`;
}

export function fullTime(ms: number, now: number, language: LanguageCode): string {
  const time = clock(ms);
  const k = dayNumber(now) - dayNumber(ms);
  if (k <= 0) return `${pick(language, TODAY)} ${time}`;
  if (k === 1) return `${pick(language, YESTERDAY)} ${time}`;
  const date = new Date(ms);
  const md = `${date.getMonth() + 1}/${date.getDate()}`;
  if (date.getFullYear() !== new Date(now).getFullYear()) return `${date.getFullYear()}/${md} ${time}`;
  return `${md} ${time}`;
}

export function rowMeta(item: LauncherItemDto, kind: DisplayKind, now: number, language: LanguageCode): string {
  if (item.kind === 'snippet') return formatUseBadge(item.usedCount, language);
  if (item.kind === 'image') return relativeTime(item.copiedAt, now, language);
  const c = countLines(item.text.trim());
  const when = relativeTime(item.copiedAt, now, language);
  return c >= 3 && kind !== 'lines' ? `${formatLineCount(c, language)} · ${when}` : when;
}

export function sourceName(item: LauncherItemDto, noGroup: string, noApp: string): string {
  if (item.kind === 'snippet') return item.groupName ? shownText(item.groupName) : noGroup;
  let a = (item.sourceApp ?? '').trim();
  if (/\.exe$/i.test(a)) a = a.slice(0, -4);
  else a = a.slice(a.lastIndexOf('.') + 1);
  return a === '' ? noApp : shownText(a);
}

/** The preview head's meta line. */
export function previewMeta(item: LauncherItemDto, language: LanguageCode, t: Translate): string {
  if (item.kind === 'image') return formatImageMeta(item.width, item.height, item.byteSize);
  if (item.kind === 'snippet') {
    const uses = formatUseCount(item.usedCount, language);
    return item.groupName ? `${shownText(item.groupName)} · ${uses}` : uses;
  }
  const meta = formatTextMeta(item.text, language);
  return item.hasRichText ? `${meta} · ${t('launcher.preview.richText')}` : meta;
}

/** Display order in snippets mode: other items, pinned snippets, then the rest by group. */
export function orderSnippets(items: LauncherItemDto[], language: LanguageCode): LauncherItemDto[] {
  const others = items.filter((i) => i.mode !== 'snippets');
  const snippets = items.filter((i) => i.mode === 'snippets');
  const pinned = snippets.filter((i) => i.isPinned);
  const groups = new Map<string, LauncherItemDto[]>();
  for (const item of snippets) {
    if (item.isPinned) continue;
    const name = (item.kind === 'snippet' && item.groupName) || NO_GROUP_KEY;
    const list = groups.get(name);
    if (list) list.push(item);
    else groups.set(name, [item]);
  }
  const collator = new Intl.Collator(language, { numeric: true });
  const names = [...groups.keys()].sort((a, b) => {
    if (a === NO_GROUP_KEY) return b === NO_GROUP_KEY ? 0 : 1;
    if (b === NO_GROUP_KEY) return -1;
    return collator.compare(a, b);
  });
  return [...others, ...pinned, ...names.flatMap((name) => groups.get(name)!)];
}
