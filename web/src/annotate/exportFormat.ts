// What an export hands the backend: the PNG as a list of byte values, and the
// file name offered in the save dialog.

/** Where an export goes: the clipboard, the clipboard and the window the user came from, or a file. */
export type ExportAction = 'copy' | 'copyPaste' | 'save';

/** The bytes of a base64 data URL as numbers 0 to 255. */
export function dataUrlToBytes(url: string): number[] {
  const comma = url.indexOf(',');
  if (comma < 0) throw new Error('Invalid data URL: missing comma separator');
  if (!url.slice(0, comma).includes(';base64')) throw new Error('Invalid data URL: expected base64 payload');
  const binary = atob(url.slice(comma + 1));
  const bytes = new Array<number>(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const two = (n: number) => String(n).padStart(2, '0');

/** "annotated-image-YYYYMMDD-HHMMSS.png" in local time. */
export function defaultSaveName(now: Date = new Date()): string {
  const date = `${now.getFullYear()}${two(now.getMonth() + 1)}${two(now.getDate())}`;
  const time = `${two(now.getHours())}${two(now.getMinutes())}${two(now.getSeconds())}`;
  return `annotated-image-${date}-${time}.png`;
}

/** The text shown for a failure: the envelope's message, a bare string, else the fallback. */
export function annotateErrorMessage(error: unknown, fallback: string): string {
  if (typeof error === 'string') return error;
  if (error !== null && typeof error === 'object' && 'message' in error) {
    return String((error as { message: unknown }).message);
  }
  return fallback;
}
