import { useMemo, useState, type KeyboardEvent } from 'react';
import { useI18n } from '../shell/i18n';
import { FRONTEND_ECOSYSTEM, prepareLicenseEntries, type LicenseEntry } from './licenses';
import { licenseManifest } from 'virtual:license-manifest';

export interface LicenseViewerProps {
  manifest?: LicenseEntry[];
}

/** The licences of every package the program is built from, with their texts. */
export function LicenseViewer({ manifest }: LicenseViewerProps) {
  const { t, language } = useI18n();
  const rows = useMemo(() => prepareLicenseEntries(manifest ?? licenseManifest(), language), [manifest, language]);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const selectedIndex = rows.findIndex((row) => row.id === selectedId);
  const shown = selectedIndex >= 0 ? rows[selectedIndex] : rows[0];

  const frontend = rows.filter((row) => row.ecosystem === FRONTEND_ECOSYSTEM).length;
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    if (rows.length === 0) return;
    const from = selectedIndex >= 0 ? selectedIndex : 0;
    const next = Math.min(rows.length - 1, Math.max(0, from + (event.key === 'ArrowDown' ? 1 : -1)));
    setSelectedId(rows[next].id);
    document.getElementById(optionId(rows[next].id))?.scrollIntoView?.({ block: 'nearest' });
  };

  return (
    <div className="license-viewer">
      <p className="license-summary">
        {t('license.summary', { frontend, backend: rows.length - frontend })}
      </p>
      <div
        className="license-list"
        role="listbox"
        tabIndex={0}
        aria-label={t('license.list.label')}
        aria-activedescendant={selectedIndex >= 0 ? optionId(rows[selectedIndex].id) : undefined}
        onKeyDown={onKeyDown}
      >
        {rows.length === 0 ? (
          <div className="license-empty">{t('license.empty')}</div>
        ) : (
          rows.map((row, index) => {
            const selected = index === selectedIndex;
            return (
              <button
                key={row.id}
                id={optionId(row.id)}
                type="button"
                role="option"
                tabIndex={-1}
                className="license-row"
                aria-selected={selected}
                data-selected={selected ? 'true' : undefined}
                onClick={() => setSelectedId(row.id)}
              >
                <span className="license-row-main">
                  <span className="license-row-name">{row.name}</span>
                  <span className="license-row-version">{row.version}</span>
                </span>
                <span className="license-row-meta">
                  {row.license} · {row.ecosystem}
                </span>
              </button>
            );
          })
        )}
      </div>
      <section className="license-detail" role="region" aria-label={t('license.detail.label')}>
        {shown ? (
          <>
            <div className="license-detail-heading">
              <span className="license-detail-name">{shown.name}</span>
              <span className="license-detail-meta">{[shown.version, shown.license, shown.ecosystem].join(' / ')}</span>
            </div>
            <pre className="license-detail-body">{shown.licenseText}</pre>
          </>
        ) : (
          <div className="license-empty">{t('license.empty')}</div>
        )}
      </section>
    </div>
  );
}

function optionId(id: string): string {
  return `license-option-${id.replace(/[^\w-]/g, '_')}`;
}
