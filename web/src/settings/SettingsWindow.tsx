// Entry of the settings window's own script chunk: the view, its dialogs and
// the licence manifest load only in that window.
import { SettingsView } from './SettingsView';

export default SettingsView;
