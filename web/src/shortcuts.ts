// The accelerator of each action; the views show these until `get_shortcuts` answers.

export interface ShortcutConfig {
  fix: string;
  fix_max: string;
  layout: string;
  highlight_prev: string;
  undo: string;
  keymap: string;
}

export const DEFAULT_SHORTCUTS: Readonly<ShortcutConfig> = Object.freeze({
  fix: 'Cmd+Shift+F',
  fix_max: 'Cmd+Shift+M',
  layout: 'Cmd+Shift+L',
  highlight_prev: 'Cmd+Shift+[',
  undo: 'Cmd+Shift+U',
  keymap: 'Cmd+Shift+K',
});
