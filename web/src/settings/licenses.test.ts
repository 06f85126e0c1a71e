import { describe, expect, it } from 'vitest';
import { normalizeLicenseEntry, prepareLicenseEntries, type LicenseEntry } from './licenses';

const row = (ecosystem: string, name: string, version: string, extra: Partial<LicenseEntry> = {}): LicenseEntry => ({
  id: `${ecosystem}:${name}@${version}`,
  ecosystem,
  name,
  version,
  license: 'MIT',
  licenseText: 'text\n',
  ...extra,
});

describe('licence rows', () => {
  it('normalises blank licences and line ends', () => {
    const cases: [Partial<LicenseEntry>, string, string][] = [
      [{ license: '', licenseText: 'a\r\nb\rc' }, 'UNKNOWN', 'a\nb\nc\n'],
      [{ license: '   ', licenseText: 'a\n\n\n' }, 'UNKNOWN', 'a\n'],
      [{ license: ' MIT ', licenseText: 'a\r\n\r\n' }, 'MIT', 'a\n'],
      [{ license: 'ISC', licenseText: '' }, 'ISC', '\n'],
    ];
    for (const [extra, license, text] of cases) {
      const out = normalizeLicenseEntry(row('npm', 'x', '1', extra));
      expect([out.license, out.licenseText]).toEqual([license, text]);
    }
  });

  it('puts the front end first, then sorts by name ignoring case and accents, then by version', () => {
    const rows = [
      row('native', 'zlib1g', '1:1.2.13'),
      row('native', 'libc6', '2.36'),
      row('npm', 'react', '18.3.1'),
      row('npm', 'Émoji', '1.0.0'),
      row('npm', 'konva', '9.10.0'),
      row('npm', 'konva', '9.3.10'),
      row('npm', 'apple', '2.0.0'),
      row('npm', 'Banana', '1.0.0'),
    ];
    expect(prepareLicenseEntries(rows, 'en').map((r) => `${r.name}@${r.version}`)).toEqual([
      'apple@2.0.0',
      'Banana@1.0.0',
      'Émoji@1.0.0',
      'konva@9.3.10',
      'konva@9.10.0',
      'react@18.3.1',
      'libc6@2.36',
      'zlib1g@1:1.2.13',
    ]);
  });
});
