// The state the shell keeps for the life of the process: the shortcut map,
// the shortcut configuration, the settings and the fix history, each behind
// its own lock. A lock is held only to copy a member out, replace it or
// change it in place; never two at a time, never across a wait or an emit.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "app/history.h"
#include "app/shortcut_types.h"
#include "settings/settings.h"

namespace quillora {

class AppState {
 public:
  // Default settings and an empty history.
  AppState(ShortcutConfig shortcuts, ShortcutMap shortcut_actions);

  std::optional<ShortcutAction> shortcut_action(const Shortcut& shortcut) const;
  ShortcutMap shortcut_actions() const;
  void set_shortcut_actions(ShortcutMap actions);

  // While the shortcut editor records a combination, the global shortcuts
  // are held off so the keys reach it.
  bool shortcuts_paused() const { return shortcuts_paused_; }
  void set_shortcuts_paused(bool paused) { shortcuts_paused_ = paused; }

  // The actions whose shortcut the desktop refused at the last registration,
  // in key order.
  std::vector<ShortcutAction> refused_shortcuts() const;
  void set_refused_shortcuts(std::vector<ShortcutAction> actions);

  ShortcutConfig shortcuts() const;
  void set_shortcuts(ShortcutConfig shortcuts);

  SettingsSnapshot settings() const;
  void set_settings(const AppSettings& settings);

  std::vector<HistoryEntry> history() const;
  // Newest first; entries beyond the limit are dropped.
  void add_history_entry(HistoryEntry entry);
  void clear_history();

 private:
  mutable std::mutex shortcut_actions_mutex_;
  ShortcutMap shortcut_actions_;
  std::atomic<bool> shortcuts_paused_{false};
  mutable std::mutex refused_shortcuts_mutex_;
  std::vector<ShortcutAction> refused_shortcuts_;
  mutable std::mutex shortcuts_mutex_;
  ShortcutConfig shortcuts_;
  mutable std::mutex settings_mutex_;
  AppSettings settings_;
  mutable std::mutex history_mutex_;
  std::vector<HistoryEntry> history_;
};

}  // namespace quillora
