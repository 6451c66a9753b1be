// Words of another desktop that no text of the program may use: its name,
// its key symbols and key names, its settings app and its own programs.
export const OTHER_DESKTOP_WORDS =
  /macOS|\bMac\b|⌘|⌥|⌃|\bCmd\b|\bCommand\b|\bOption\b|System (Settings|Preferences)|Finder|Keychain|Spotlight|Launchpad/;
