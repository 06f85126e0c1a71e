import { describe, expect, it } from 'vitest';
import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { Bridge, setBridge } from '../shell/bridge';
import { I18nProvider } from '../shell/i18n';
import { FakeBackend, imageItem, snippetItem, textItem, type FakeBackendState } from '../testing/fakeBackend';
import { settle } from '../testing/render';
import { SettingsView } from './SettingsView';
import { LicenseViewer } from './LicenseViewer';
import { addExcludedApp, excludedAppName } from './SettingsView';
import type { LicenseEntry } from './licenses';

const texts = (n: number) => Array.from({ length: n }, (_, i) => textItem(`item ${i + 1}`, { id: `t${i + 1}` }));

async function renderSettings(state: FakeBackendState | FakeBackend = {}, platform: 'mac' | 'other' = 'other') {
  const backend = state instanceof FakeBackend ? state : new FakeBackend(state);
  setBridge(new Bridge(backend));
  const view = render(
    <I18nProvider>
      <SettingsView platform={platform} licenses={[]} />
    </I18nProvider>,
  );
  await settle();
  await settle();
  const nav = (name: string) => fireEvent.click(screen.getByRole('button', { name }));
  const button = (name: string) => screen.getByRole<HTMLButtonElement>('button', { name });
  const number = (label: string) => screen.getByLabelText<HTMLInputElement>(label);
  const setNumber = async (label: string, value: string) => {
    fireEvent.change(number(label), { target: { value } });
    await settle();
  };
  const click = async (name: string) => {
    fireEvent.click(button(name));
    await settle();
    await settle();
  };
  const heading = () => view.container.querySelector('.settings-section h1')?.textContent;
  const dialog = () => view.container.querySelector<HTMLElement>('.settings-dialog');
  return { backend, view, nav, button, number, setNumber, click, heading, dialog };
}

describe('saving', () => {
  it('previews a lowered limit, asks, saves nothing on Cancel and deletes on "Delete and save"', async () => {
    const s = await renderSettings({ history: [...texts(5), imageItem({ id: 'i1' }), imageItem({ id: 'i2' })] });
    s.nav('History');
    await s.setNumber('Text items', '3');
    await s.setNumber('Image items', '1');
    await s.click('Save');
    expect(s.backend.callsOf('preview_settings_save')).toHaveLength(1);
    expect(s.backend.callsOf('save_settings')).toHaveLength(0);
    const dialog = s.dialog()!;
    expect(within(dialog).getByRole('heading').textContent).toBe('Delete 3 items');
    expect(dialog.textContent).toContain(
      '2 text items and 1 image item will fall outside the retention limits. Pinned items and snippets are not deleted.',
    );

    fireEvent.click(within(dialog).getByRole('button', { name: 'Cancel' }));
    await settle();
    expect(s.dialog()).toBeNull();
    expect(s.backend.callsOf('save_settings')).toHaveLength(0);
    expect(s.backend.settings.maxTextItems).toBe(1000);

    await s.click('Save');
    fireEvent.click(within(s.dialog()!).getByRole('button', { name: 'Delete and save' }));
    await settle();
    await settle();
    const saves = s.backend.callsOf('save_settings');
    expect(saves).toHaveLength(1);
    expect(saves[0].confirmDelete).toBe(true);
    expect((saves[0].input as { maxTextItems: number }).maxTextItems).toBe(3);
    expect(s.backend.history.map((i) => i.id)).toEqual(['t1', 't2', 't3', 'i1']);
    expect(s.backend.settings.maxTextItems).toBe(3);
    expect(s.backend.settingsVisible).toBe(false);
    expect(s.dialog()).toBeNull();
    expect(s.button('Save').disabled).toBe(true);
  });

  it('a save that deletes nothing goes straight through with confirmDelete false and hides the window', async () => {
    const s = await renderSettings({ history: texts(2) });
    s.nav('History');
    await s.setNumber('Text items', '3');
    await s.click('Save');
    expect(s.dialog()).toBeNull();
    expect(s.backend.callsOf('save_settings').map((a) => a.confirmDelete)).toEqual([false]);
    expect(s.backend.settingsVisible).toBe(false);
  });

  it('asks when copies that arrived after the preview would be deleted, instead of hiding unsaved', async () => {
    const s = await renderSettings({ history: texts(2) });
    s.nav('History');
    await s.setNumber('Text items', '2');
    // A copy lands between the preview and the save.
    s.backend.on('preview_settings_save', (args, b) => {
      const preview = b.standard('preview_settings_save', args);
      b.history.unshift(textItem('late copy', { id: 'late' }));
      return preview;
    });
    await s.click('Save');
    expect(s.backend.settings.maxTextItems).toBe(1000);
    expect(s.backend.settingsVisible).toBe(true);
    expect(within(s.dialog()!).getByRole('heading').textContent).toBe('Delete 1 item');
    fireEvent.click(within(s.dialog()!).getByRole('button', { name: 'Delete and save' }));
    await settle();
    await settle();
    expect(s.backend.settings.maxTextItems).toBe(2);
    expect(s.backend.history.map((i) => i.id)).toEqual(['late', 't1']);
    expect(s.backend.settingsVisible).toBe(false);
  });

  it('shows a hotkey the preview rejects under the field, on the shortcuts section, and saves nothing', async () => {
    const s = await renderSettings();
    s.nav('Shortcuts');
    const field = screen.getByLabelText<HTMLInputElement>('Launch shortcut keys');
    fireEvent.change(field, { target: { value: 'Super+1' } });
    await settle();
    s.nav('General');
    await s.click('Save');
    expect(s.heading()).toBe('Shortcuts');
    const message = document.getElementById('launch-hotkey-message')!;
    expect(message.textContent).toBe('Remove the unknown key: 1.');
    expect(screen.getByLabelText('Launch shortcut keys').getAttribute('aria-describedby')).toBe('launch-hotkey-message');
    expect(s.backend.callsOf('save_settings')).toHaveLength(0);
    // Editing clears the message.
    fireEvent.change(screen.getByLabelText('Launch shortcut keys'), { target: { value: 'Super+K' } });
    await settle();
    expect(document.getElementById('launch-hotkey-message')).toBeNull();
  });

  it('shows a hotkey the system refuses at save time and keeps the settings in force', async () => {
    const s = await renderSettings({ refusedHotkeys: ['Ctrl+Alt+K'] });
    s.nav('Shortcuts');
    fireEvent.change(screen.getByLabelText('Launch shortcut keys'), { target: { value: 'Ctrl+Alt+K' } });
    await settle();
    s.nav('History');
    await s.click('Save');
    expect(s.heading()).toBe('Shortcuts');
    expect(document.getElementById('launch-hotkey-message')!.textContent).toBe(
      'Could not register this hotkey. Choose another shortcut.',
    );
    expect(s.backend.settings.launchHotkey).toBe('Cmd+Shift+Space');
    expect(s.backend.settingsVisible).toBe(true);
    expect(s.button('Save').disabled).toBe(false);
  });

  it('keeps the window open on General with the warning when start at login is blocked', async () => {
    const s = await renderSettings({ autostartOutcome: { kind: 'blockedByUser' } });
    const toggle = screen.getByRole('switch', { name: 'Start at login' });
    fireEvent.click(toggle);
    await settle();
    s.nav('Data');
    await s.click('Save');
    expect(s.backend.settings.autostartEnabled).toBe(true);
    expect(s.backend.settingsVisible).toBe(true);
    expect(s.heading()).toBe('General');
    expect(screen.getByRole('alert').textContent).toBe('Start at login for tavik is turned off in the system settings');
    expect(screen.getByRole('switch', { name: 'Start at login' }).getAttribute('aria-checked')).toBe('true');
  });

  it('shows a backend error envelope in the footer and keeps the draft', async () => {
    const backend = new FakeBackend().fail('preview_settings_save', { message: 'max_text_items must be between 1 and 5000' });
    const s = await renderSettings(backend);
    s.nav('History');
    await s.setNumber('Text items', '');
    expect(s.number('Text items').value).toBe('0');
    await s.click('Save');
    expect(s.view.container.querySelector('.settings-footer .settings-error')?.textContent).toBe(
      'Could not save settings: max_text_items must be between 1 and 5000',
    );
    expect(s.number('Text items').value).toBe('0');
    expect(s.button('Save').disabled).toBe(false);
  });

  it.each([
    {
      what: 'a save error in the footer',
      backend: () => new FakeBackend().fail('save_settings', { message: 'disk full' }),
      show: async (s: Awaited<ReturnType<typeof renderSettings>>) => {
        s.nav('History');
        await s.setNumber('Text items', '9');
        await s.click('Save');
      },
      shown: () => document.querySelector('.settings-footer .settings-error')?.textContent,
      en: 'Could not save settings: disk full',
      ja: '設定を保存できませんでした: disk full',
    },
    {
      what: 'a rejected hotkey under its field',
      backend: () => new FakeBackend(),
      show: async (s: Awaited<ReturnType<typeof renderSettings>>) => {
        fireEvent.change(screen.getByLabelText('Launch shortcut keys'), { target: { value: 'Super+1' } });
        await settle();
        await s.click('Save');
      },
      shown: () => document.getElementById('launch-hotkey-message')?.textContent,
      en: 'Remove the unknown key: 1.',
      ja: '不明なキーを取り除いてください: 1。',
    },
    {
      what: "a recording's own message under the hotkey field",
      backend: () => new FakeBackend(),
      show: async () => {
        fireEvent.click(screen.getByLabelText('Launch shortcut keys'));
        await settle();
        fireEvent.keyDown(screen.getByLabelText('Launch shortcut keys'), { key: 'Shift', code: 'ShiftLeft', shiftKey: true });
        await settle();
      },
      shown: () => document.getElementById('launch-hotkey-message')?.textContent,
      en: 'Press a key other than modifier keys.',
      ja: '修飾キー以外のキーを押してください。',
    },
  ])('shows $what already shown in the language chosen after it', async ({ backend, show, shown, en, ja }) => {
    const s = await renderSettings(backend());
    s.nav('Shortcuts');
    await show(s);
    expect(shown()).toBe(en);
    s.backend.settings = { ...s.backend.settings, language: 'ja' };
    act(() => s.backend.emit('settings_updated'));
    await settle();
    await settle();
    expect(shown()).toBe(ja);
  });

  it('shows a load failure in place of the whole window', async () => {
    const s = await renderSettings(new FakeBackend().fail('get_settings', 'config lock poisoned'));
    expect(s.view.container.querySelector('main.settings-window.settings-message')?.textContent).toBe('config lock poisoned');
    expect(s.view.container.querySelector('.settings-nav')).toBeNull();
  });
});

describe('the draft', () => {
  it('is dirty only while it differs from the saved settings', async () => {
    const s = await renderSettings();
    expect(s.button('Save').disabled).toBe(true);
    const paste = screen.getByRole('switch', { name: 'Paste automatically' });
    fireEvent.click(paste);
    await settle();
    expect(s.button('Save').disabled).toBe(false);
    fireEvent.click(paste);
    await settle();
    expect(s.button('Save').disabled).toBe(true);
    s.nav('History');
    await s.setNumber('Delete items older than', '7');
    expect(s.button('Save').disabled).toBe(false);
    await s.setNumber('Delete items older than', '30');
    expect(s.button('Save').disabled).toBe(true);
  });

  it('shows image limits in whole mebibytes and writes them back as bytes', async () => {
    const s = await renderSettings({ settings: { maxImageTotalBytes: 1073741824 + 1000, maxSingleImageBytes: 20971520 } });
    s.nav('History');
    expect(s.number('Total image storage').value).toBe('1024');
    expect(s.number('Largest single image').value).toBe('20');
    await s.setNumber('Largest single image', '7.9');
    await s.click('Save');
    expect((s.backend.callsOf('save_settings')[0].input as { maxSingleImageBytes: number }).maxSingleImageBytes).toBe(7 * 1048576);
  });

  it('keeps the draft, section and counts when Cancel hides the window', async () => {
    const s = await renderSettings();
    s.nav('History');
    await s.setNumber('Text items', '12');
    await s.click('Cancel');
    expect(s.backend.settingsVisible).toBe(false);
    expect(s.heading()).toBe('History');
    expect(s.number('Text items').value).toBe('12');
    expect(s.backend.commandNames().filter((c) => c === 'get_settings').length).toBeLessThanOrEqual(2);
  });

  it('resets to the defaults without asking and shows a reset failure', async () => {
    const s = await renderSettings({ settings: { maxTextItems: 50 } });
    await s.click('Reset to defaults');
    s.nav('History');
    expect(s.number('Text items').value).toBe('1000');
    expect(s.backend.settingsVisible).toBe(true);
    s.backend.fail('reset_settings_to_defaults', { message: 'disk full' });
    await s.click('Reset to defaults');
    expect(screen.getByRole('alert').textContent).toBe('Could not reset defaults: disk full');
  });

  it('disables the Control double-tap controls when the system offers none, still showing their values', async () => {
    const s = await renderSettings({ settings: { ctrlDoubleTapAvailable: false, ctrlDoubleTapIntervalMs: 420 } });
    s.nav('Shortcuts');
    expect(screen.getByRole<HTMLButtonElement>('switch', { name: 'Open with a Ctrl double-tap' }).disabled).toBe(true);
    expect(s.number('Double-tap interval').disabled).toBe(true);
    expect(s.number('Double-tap interval').value).toBe('420');
  });

  it('uses the macOS wording on a Mac', async () => {
    await renderSettings({}, 'mac');
    expect(screen.getByRole('switch', { name: 'Open at login' })).toBeTruthy();
  });
});

describe('excluded applications', () => {
  it('keeps the last path part, trimmed', () => {
    expect(excludedAppName('/Applications/Name.app')).toBe('Name.app');
    expect(excludedAppName('C:\\Tools\\Keys.exe ')).toBe('Keys.exe');
    expect(excludedAppName('  org.example.Vault ')).toBe('org.example.Vault');
    expect(excludedAppName('dir/')).toBe('');
  });

  it('adds by the button only, ignoring case and blanks, and removes by tag', async () => {
    const s = await renderSettings({ settings: { excludedApps: ['KeePassXC'] } });
    s.nav('Privacy');
    const input = screen.getByLabelText<HTMLInputElement>('App name or identifier');
    const tags = () => [...s.view.container.querySelectorAll('.settings-tag-text')].map((e) => e.textContent);
    const add = async (value: string) => {
      fireEvent.change(input, { target: { value } });
      fireEvent.click(s.button('Add'));
      await settle();
    };
    fireEvent.change(input, { target: { value: 'typed' } });
    fireEvent.keyDown(input, { key: 'Enter' });
    await settle();
    expect(tags()).toEqual(['KeePassXC']);
    await add('/Applications/Name.app');
    await add('name.app');
    await add('   ');
    await add('keepassxc');
    expect(tags()).toEqual(['KeePassXC', 'Name.app']);
    expect(input.value).toBe('');
    fireEvent.click(s.button('Remove KeePassXC'));
    await settle();
    expect(tags()).toEqual(['Name.app']);
    expect(addExcludedApp(['a'], 'A')).toEqual(['a']);
  });
});

describe('clearing data', () => {
  it('offers only a non-empty clear, asks with the count, and clears on Delete', async () => {
    const s = await renderSettings({ history: texts(4), snippets: [] });
    s.nav('Data');
    expect(s.button('Clear snippets').disabled).toBe(true);
    await s.click('Clear history');
    const dialog = s.dialog()!;
    expect(within(dialog).getByRole('heading').textContent).toBe('Clear all History');
    expect(dialog.textContent).toContain('Delete 4 items.');
    fireEvent.click(within(dialog).getByRole('button', { name: 'Delete' }));
    await settle();
    await settle();
    expect(s.backend.callsOf('clear_items')).toEqual([{ mode: 'history' }]);
    expect(s.backend.history).toEqual([]);
    expect(s.dialog()).toBeNull();
    expect(s.button('Clear history').disabled).toBe(true);
  });

  it('keeps the dialog open when the clear fails', async () => {
    const backend = new FakeBackend({ snippets: [snippetItem('a', 'b')] }).fail('clear_items', { message: 'store lock poisoned' });
    const s = await renderSettings(backend);
    s.nav('Data');
    await s.click('Clear snippets');
    fireEvent.click(within(s.dialog()!).getByRole('button', { name: 'Delete' }));
    await settle();
    expect(s.dialog()).not.toBeNull();
    expect(s.button('Clear snippets').disabled).toBe(false);
  });

  it('follows the data: counts read again on each show and after changes while open, the draft kept', async () => {
    let visibility: DocumentVisibilityState = 'visible';
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility });
    const setVisible = async (visible: boolean) => {
      visibility = visible ? 'visible' : 'hidden';
      document.dispatchEvent(new Event('visibilitychange'));
      await settle();
    };
    try {
      // The page loads hidden at start-up, before anything is copied.
      visibility = 'hidden';
      const s = await renderSettings();
      s.nav('History');
      await s.setNumber('Text items', '12');
      s.nav('Data');
      expect(s.button('Clear history').disabled).toBe(true);
      for (const text of ['a', 'b', 'c']) s.backend.history.unshift(textItem(text));
      await setVisible(true);
      expect(s.button('Clear history').disabled).toBe(false);
      expect(s.button('Clear snippets').disabled).toBe(true);
      // While open: a copy and a new snippet show at once, and in the dialog.
      s.backend.copy('d');
      s.backend.snippets.push(snippetItem('t', 'body'));
      s.backend.emit('snippets_updated');
      await settle();
      expect(s.button('Clear snippets').disabled).toBe(false);
      await s.click('Clear history');
      expect(s.dialog()!.textContent).toContain('Delete 4 items.');
      s.backend.copy('e');
      await settle();
      expect(s.dialog()!.textContent).toContain('Delete 5 items.');
      fireEvent.click(within(s.dialog()!).getByRole('button', { name: 'Cancel' }));
      // Hidden, the window reads nothing; shown again, it reads once more.
      await setVisible(false);
      const reads = s.backend.callsOf('count_items').length;
      s.backend.copy('f');
      await settle();
      expect(s.backend.callsOf('count_items').length).toBe(reads);
      await setVisible(true);
      expect(s.backend.callsOf('count_items').length).toBe(reads + 2);
      s.nav('History');
      expect(s.number('Text items').value).toBe('12');
      expect(s.backend.callsOf('get_settings').length).toBeLessThanOrEqual(2);
    } finally {
      // The document's own property goes; the prototype's answers again.
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });

  it('keeps the clear buttons off when the counts could not be read', async () => {
    const s = await renderSettings(new FakeBackend({ history: texts(2) }).fail('count_items'));
    s.nav('Data');
    expect(s.button('Clear history').disabled).toBe(true);
  });
});

describe('keys and window', () => {
  it('Escape closes the deletion dialog, then the clear dialog, then hides the window', async () => {
    const s = await renderSettings({ history: texts(3) });
    s.nav('History');
    await s.setNumber('Text items', '1');
    await s.click('Save');
    expect(s.dialog()).not.toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(s.dialog()).toBeNull();
    expect(s.backend.settingsVisible).toBe(true);
    s.nav('Data');
    await s.click('Clear history');
    fireEvent.keyDown(document.activeElement ?? window, { key: 'Escape' });
    await settle();
    expect(s.dialog()).toBeNull();
    expect(s.backend.settingsVisible).toBe(true);
    fireEvent.keyDown(window, { key: 'Escape' });
    await settle();
    expect(s.backend.settingsVisible).toBe(false);
  });

  it('gives the keyboard back to the control that opened a dialog, or to the section, when it closes', async () => {
    const clearHistory = (s: Awaited<ReturnType<typeof renderSettings>>) => s.button('Clear history');
    const cases: {
      name: string;
      open: (s: Awaited<ReturnType<typeof renderSettings>>) => Promise<void>;
      close: (s: Awaited<ReturnType<typeof renderSettings>>, dialog: HTMLElement) => void;
      back: (s: Awaited<ReturnType<typeof renderSettings>>) => HTMLElement;
    }[] = [
      {
        name: 'the clear dialog, cancelled',
        open: (s) => (s.nav('Data'), s.click('Clear history')),
        close: (_, d) => fireEvent.click(within(d).getByRole('button', { name: 'Cancel' })),
        back: clearHistory,
      },
      {
        name: 'the clear dialog, closed with Escape',
        open: (s) => (s.nav('Data'), s.click('Clear history')),
        close: () => fireEvent.keyDown(document.activeElement ?? window, { key: 'Escape' }),
        back: clearHistory,
      },
      {
        // Its button is disabled once there is nothing left to clear.
        name: 'the clear dialog, confirmed',
        open: (s) => (s.nav('Data'), s.click('Clear history')),
        close: (_, d) => fireEvent.click(within(d).getByRole('button', { name: 'Delete' })),
        back: (s) => s.button('Data'),
      },
      {
        name: 'the deletion dialog, cancelled',
        open: async (s) => {
          s.nav('History');
          await s.setNumber('Text items', '1');
          await s.click('Save');
        },
        close: (_, d) => fireEvent.click(within(d).getByRole('button', { name: 'Cancel' })),
        back: (s) => s.button('Save'),
      },
    ];
    for (const c of cases) {
      const s = await renderSettings({ history: texts(3) });
      await c.open(s);
      const dialog = s.dialog()!;
      expect(dialog, c.name).not.toBeNull();
      expect(dialog.contains(document.activeElement), `${c.name}: the dialog has the keyboard`).toBe(true);
      c.close(s, dialog);
      await settle();
      await settle();
      expect(s.dialog(), c.name).toBeNull();
      expect(document.activeElement, c.name).toBe(c.back(s));
      s.view.unmount();
    }
  });

  it('drags from the navigation, headings and bare content, not from controls', async () => {
    const s = await renderSettings();
    const drags = () => s.backend.callsOf('begin_settings_window_drag').length;
    fireEvent.mouseDown(s.view.container.querySelector('.settings-nav')!, { button: 0 });
    fireEvent.mouseDown(s.view.container.querySelector('.settings-section h1')!, { button: 0 });
    fireEvent.mouseDown(s.view.container.querySelector('.settings-content')!, { button: 0 });
    await settle();
    expect(drags()).toBe(3);
    fireEvent.mouseDown(s.button('History'), { button: 0 });
    fireEvent.mouseDown(s.view.container.querySelector('.settings-nav-icon')!, { button: 0 });
    fireEvent.mouseDown(s.view.container.querySelector('.settings-row')!, { button: 0 });
    fireEvent.mouseDown(s.view.container.querySelector('.settings-nav')!, { button: 2 });
    await settle();
    expect(drags()).toBe(3);
  });

  it('shows the version in the footer and in About', async () => {
    const s = await renderSettings();
    expect(s.view.container.querySelector('.settings-version')?.textContent).toBe('tavik v1.3.0');
    s.nav('About');
    expect(s.view.container.querySelector('.settings-section')?.textContent).toContain('v1.3.0');
  });
});

describe('recording the launch hotkey', () => {
  async function recorder(state: FakeBackendState = {}) {
    const s = await renderSettings(state);
    s.nav('Shortcuts');
    const field = () => screen.getByLabelText<HTMLInputElement>('Launch shortcut keys');
    const key = async (init: Record<string, unknown>, up = false) => {
      (up ? fireEvent.keyUp : fireEvent.keyDown)(field(), init);
      await settle();
    };
    return { ...s, field, key };
  }

  it('records Super, Shift and Space as a hotkey the parser accepts, bracketed by begin and end', async () => {
    const r = await recorder();
    fireEvent.click(r.field());
    await settle();
    expect(r.backend.capturing).toBe(true);
    expect(r.field().value).toBe('Press keys...');
    expect(r.field().dataset.capturing).toBe('true');
    await r.key({ key: 'Shift', code: 'ShiftLeft', shiftKey: true });
    expect(document.getElementById('launch-hotkey-message')!.textContent).toBe('Press a key other than modifier keys.');
    expect(r.field().dataset.capturing).toBe('true');
    // The Super key is not always reported as metaKey on this desktop: its own press counts.
    await r.key({ key: 'Meta', code: 'MetaLeft', shiftKey: true });
    await r.key({ key: ' ', code: 'Space', shiftKey: true });
    expect(r.field().value).toBe('Shift+Super+Space');
    expect(r.field().dataset.capturing).toBeUndefined();
    expect(r.backend.capturing).toBe(false);
    expect(document.getElementById('launch-hotkey-message')).toBeNull();
    await r.click('Save');
    expect(r.backend.settings.launchHotkey).toBe('Shift+Super+Space');
  });

  it('names the Command modifier Super off the Mac, shows typed text as typed, and keeps the stored text', async () => {
    const r = await recorder();
    expect(r.field().value).toBe('Super+Shift+Space');
    expect(r.button('Save').disabled).toBe(true);
    fireEvent.change(r.field(), { target: { value: 'Cmd+Alt+K' } });
    await settle();
    expect(r.field().value).toBe('Cmd+Alt+K');
    fireEvent.blur(r.field());
    await settle();
    expect(r.field().value).toBe('Super+Alt+K');
    await r.click('Save');
    expect(r.backend.settings.launchHotkey).toBe('Cmd+Alt+K');
  });

  it('Escape, Backspace and leaving the field cancel, restoring the previous hotkey', async () => {
    for (const cancel of ['Escape', 'Backspace', 'blur']) {
      const r = await recorder({ settings: { launchHotkey: 'Ctrl+Alt+V' } });
      fireEvent.click(r.field());
      await settle();
      if (cancel === 'blur') fireEvent.blur(r.field());
      else await r.key({ key: cancel, code: cancel });
      await settle();
      expect(r.field().value, cancel).toBe('Ctrl+Alt+V');
      expect(r.backend.capturing, cancel).toBe(false);
      expect(r.backend.settingsVisible, `${cancel} does not reach the window`).toBe(true);
      expect(r.button('Save').disabled).toBe(true);
      r.view.unmount();
    }
  });

  it('Enter starts recording; a second click does not begin twice', async () => {
    const r = await recorder();
    await r.key({ key: 'Enter', code: 'Enter' });
    fireEvent.click(r.field());
    await settle();
    expect(r.backend.callsOf('begin_hotkey_capture')).toHaveLength(1);
    await r.key({ key: 'k', code: 'KeyK', ctrlKey: true, altKey: true });
    expect(r.field().value).toBe('Ctrl+Alt+K');
    expect(r.backend.callsOf('end_hotkey_capture')).toHaveLength(1);
  });

  it('shows when the stored hotkey could not be registered again after recording', async () => {
    const r = await recorder({ refusedHotkeys: ['Cmd+Shift+Space'] });
    fireEvent.click(r.field());
    await settle();
    await r.key({ key: 'Escape', code: 'Escape' });
    expect(document.getElementById('launch-hotkey-message')!.textContent).toBe(
      'Could not register this hotkey. Choose another shortcut.',
    );
  });

  it('ends the recording once when the field goes away while recording', async () => {
    const r = await recorder();
    fireEvent.click(r.field());
    await settle();
    act(() => r.view.unmount());
    await settle();
    expect(r.backend.callsOf('end_hotkey_capture')).toHaveLength(1);
    expect(r.backend.capturing).toBe(false);
  });
});

describe('LicenseViewer', () => {
  const rows: LicenseEntry[] = [
    { id: 'native:libc6@2.36', ecosystem: 'native', name: 'libc6', version: '2.36', license: ' ', licenseText: 'GNU C\r\n\r\n' },
    { id: 'npm:react@18.3.1', ecosystem: 'npm', name: 'react', version: '18.3.1', license: 'MIT', licenseText: 'MIT text' },
    { id: 'npm:konva@9.3.10', ecosystem: 'npm', name: 'konva', version: '9.3.10', license: 'MIT', licenseText: 'Konva text' },
  ];
  const mount = (manifest: LicenseEntry[]) =>
    render(
      <I18nProvider>
        <LicenseViewer manifest={manifest} />
      </I18nProvider>,
    );

  it('selects by click and by the arrow keys, clamped, and shows the selected text', () => {
    const v = mount(rows);
    const names = [...v.container.querySelectorAll('.license-row-name')].map((e) => e.textContent);
    expect(names).toEqual(['konva', 'react', 'libc6']);
    expect(v.container.querySelector('.license-summary')?.textContent).toBe('2 front-end packages, 1 native package');
    expect(v.container.querySelector('.license-detail-name')?.textContent).toBe('konva');
    const list = screen.getByRole('listbox', { name: 'Packages' });
    const selected = () => v.container.querySelector('[data-selected="true"] .license-row-name')?.textContent;
    fireEvent.keyDown(list, { key: 'ArrowUp' });
    expect(selected()).toBe('konva');
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    fireEvent.keyDown(list, { key: 'ArrowDown' });
    expect(selected()).toBe('libc6');
    expect(v.container.querySelector('.license-detail-meta')?.textContent).toBe('2.36 / UNKNOWN / native');
    expect(v.container.querySelector('.license-detail-body')?.textContent).toBe('GNU C\n');
    fireEvent.click(screen.getByRole('option', { name: /react/ }));
    expect(selected()).toBe('react');
    expect(screen.getByRole('option', { name: /react/ }).getAttribute('aria-selected')).toBe('true');
    expect(screen.getByRole('region', { name: 'License text' }).textContent).toContain('MIT text');
  });

  it('shows the empty state in the list and the detail', () => {
    const v = mount([]);
    expect([...v.container.querySelectorAll('.license-empty')].map((e) => e.textContent)).toEqual([
      'No license information',
      'No license information',
    ]);
  });
});
