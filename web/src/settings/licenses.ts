// The licence manifest's rows and how the viewer orders and cleans them.

/** Ecosystem tags: the front end's script packages and the native program's packages. */
export const FRONTEND_ECOSYSTEM = 'npm';
export const NATIVE_ECOSYSTEM = 'native';

export interface LicenseEntry {
  id: string;
  ecosystem: string;
  name: string;
  version: string;
  license: string;
  repository?: string;
  licenseText: string;
}

/** A row as shown: a blank licence is "UNKNOWN", line ends are LF with exactly one at the end. */
export function normalizeLicenseEntry(entry: LicenseEntry): LicenseEntry {
  const license = (entry.license ?? '').trim();
  const text = (entry.licenseText ?? '').replace(/\r\n?/g, '\n').replace(/\n*$/, '\n');
  return { ...entry, license: license === '' ? 'UNKNOWN' : license, licenseText: text };
}

function ecosystemRank(ecosystem: string): number {
  return ecosystem === FRONTEND_ECOSYSTEM ? 0 : 1;
}

/** Front-end packages first, then by name (case and accents ignored), then by version. */
export function sortLicenseEntries(entries: LicenseEntry[], locale?: string): LicenseEntry[] {
  const byName = new Intl.Collator(locale, { sensitivity: 'base' });
  const byVersion = new Intl.Collator(locale, { numeric: true });
  return [...entries].sort(
    (a, b) =>
      ecosystemRank(a.ecosystem) - ecosystemRank(b.ecosystem) ||
      byName.compare(a.name, b.name) ||
      byVersion.compare(a.version, b.version),
  );
}

export function prepareLicenseEntries(entries: LicenseEntry[], locale?: string): LicenseEntry[] {
  return sortLicenseEntries(entries.map(normalizeLicenseEntry), locale);
}
