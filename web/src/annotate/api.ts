// The annotate window's commands and their transfer records.
import { invoke, type Call } from '../shell/bridge';

export interface AnnotateSourceDto {
  id: string;
  imageUrl: string;
  width: number;
  height: number;
  byteSize: number;
}

export interface SaveDialogOptions {
  defaultPath: string;
  filters: { name: string; extensions: string[] }[];
}

export interface AnnotateApi {
  getAnnotateSource(id: string): Promise<AnnotateSourceDto>;
  /** Asks the user where to save; null or empty when they chose nothing. */
  chooseSavePath(options: SaveDialogOptions): Promise<string | null>;
  saveAnnotatedPng(path: string, pngBytes: number[]): Promise<unknown>;
  /** Puts the edited image on the clipboard as a new history item. */
  commitAnnotatedImage(sourceId: string, pngBytes: number[]): Promise<unknown>;
  /** As `commitAnnotatedImage`, then pastes it into the application in front. */
  copyPasteAnnotatedImage(sourceId: string, pngBytes: number[]): Promise<unknown>;
  hideAnnotateWindow(): Promise<unknown>;
  beginWindowDrag(): Promise<unknown>;
}

/** The annotate commands, sent through `call`. */
export function annotateCommands(call: Call = invoke): AnnotateApi {
  return {
    getAnnotateSource: (id) => call('get_annotate_source', { id }),
    chooseSavePath: (options) => call('plugin:dialog|save', { options }),
    saveAnnotatedPng: (path, pngBytes) => call('save_annotated_png', { path, pngBytes }),
    commitAnnotatedImage: (sourceId, pngBytes) => call('commit_annotated_image', { sourceId, pngBytes }),
    copyPasteAnnotatedImage: (sourceId, pngBytes) => call('copy_paste_annotated_image', { sourceId, pngBytes }),
    hideAnnotateWindow: () => call('hide_annotate_window'),
    beginWindowDrag: () => call('begin_annotate_window_drag'),
  };
}

export const annotateApi: AnnotateApi = annotateCommands();
