// The list of sections down the window's side; the window is dragged by it.

import { Database, Info, Keyboard, Settings, Shield, Trash2, type LucideIcon } from 'lucide-react';
import { useI18n } from '../shell/i18n';
import { useDispatch, useSettings } from './context';
import { useWindowDrag } from './controls';
import type { SectionId } from './store';

const SECTIONS: { id: SectionId; icon: LucideIcon; label: string }[] = [
  { id: 'general', icon: Settings, label: 'settings.general.title' },
  { id: 'shortcuts', icon: Keyboard, label: 'settings.nav.shortcuts' },
  { id: 'history', icon: Database, label: 'settings.nav.history' },
  { id: 'privacy', icon: Shield, label: 'settings.nav.privacy' },
  { id: 'data', icon: Trash2, label: 'settings.nav.data' },
  { id: 'about', icon: Info, label: 'settings.nav.about' },
];

export function Nav() {
  const { t } = useI18n();
  const dispatch = useDispatch();
  const drag = useWindowDrag();
  const section = useSettings((s) => s.section);
  return (
    <nav className="settings-nav" aria-label={t('settings.nav.sections')} onMouseDown={(e) => drag(e)}>
      <div className="settings-nav-title">{t('common.settings')}</div>
      {SECTIONS.map(({ id, icon: Icon, label }) => (
        <button
          key={id}
          type="button"
          className="settings-nav-item"
          data-active={section === id ? 'true' : undefined}
          aria-current={section === id ? 'page' : undefined}
          onClick={() => dispatch({ type: 'section', section: id })}
        >
          <Icon className="settings-nav-icon" size={16} strokeWidth={1.8} aria-hidden="true" />
          <span>{t(label)}</span>
        </button>
      ))}
    </nav>
  );
}
