// Transfer records exchanged with the backend.

export type LauncherMode = 'history' | 'snippets';
export type HistoryKindFilter = 'all' | 'text' | 'image';
export type ThemePreference = 'system' | 'light' | 'dark';
export type LanguagePreference = 'system' | 'en' | 'ja' | 'zh-Hans';
export type LanguageCode = 'en' | 'ja' | 'zh-Hans';

export interface TextItemDto {
  mode: 'history';
  kind: 'text';
  id: string;
  text: string;
  copiedAt: number;
  sourceApp: string | null;
  usedCount: number;
  isPinned: boolean;
  hasRichText: boolean;
}

export interface ImageItemDto {
  mode: 'history';
  kind: 'image';
  id: string;
  thumbnailUrl: string;
  imageUrl: string;
  copiedAt: number;
  sourceApp: string | null;
  width: number;
  height: number;
  byteSize: number;
  usedCount: number;
  isPinned: boolean;
}

export interface SnippetItemDto {
  mode: 'snippets';
  kind: 'snippet';
  id: string;
  title: string;
  content: string;
  groupName: string | null;
  updatedAt: number;
  usedCount: number;
  isPinned: boolean;
  isSecret: boolean;
}

export type LauncherItemDto = TextItemDto | ImageItemDto | SnippetItemDto;

export interface SnippetFormInput {
  title: string;
  content: string;
  isSecret: boolean;
  groupName?: string;
}

export interface RecoveryNotice {
  /** A corrupt database moved aside at start, or a history that cannot be written. */
  kind: 'database_recovered' | 'store_unwritable';
  message: string;
  quarantinedPaths: string[];
}

export interface AppConfigDto {
  theme: ThemePreference;
  language: LanguagePreference;
  launchHotkey: string;
  autoPaste: boolean;
  ctrlDoubleTapEnabled: boolean;
  ctrlDoubleTapIntervalMs: number;
  ctrlDoubleTapAvailable: boolean;
  autostartEnabled: boolean;
  maxTextItems: number;
  maxImageItems: number;
  autoDeleteDays: number;
  maxImageTotalBytes: number;
  maxSingleImageBytes: number;
  maxTextChars: number;
  maxRichTextBytes: number;
  excludedApps: string[];
}

export type PinnedPasteSource = 'click' | 'hotkey';
export type PinnedPasteOutcome = 'pasted' | 'copiedOnly';
