/*
 * Holds the program's shared state and hands it out by value, so a caller never keeps a reference
 * into a member that another thread may replace. Setters swap in a whole new value under the same
 * lock the getter takes. A caller that reads, edits and writes back takes the lock twice, and a
 * change made by another thread in between is overwritten.
 */
#include "app/app_state.h"

namespace quillora {

AppState::AppState(ShortcutConfig shortcuts, ShortcutMap shortcut_actions)
    : shortcut_actions_(std::move(shortcut_actions)),
      shortcuts_(std::move(shortcuts)),
      settings_(default_settings()) {}

// Looks up one shortcut under the lock without copying the whole map; a shortcut with no action
// gives nullopt.
std::optional<ShortcutAction> AppState::shortcut_action(const Shortcut& shortcut) const {
  std::lock_guard lock(shortcut_actions_mutex_);
  const auto found = shortcut_actions_.find(shortcut);
  if (found == shortcut_actions_.end()) return std::nullopt;
  return found->second;
}

ShortcutMap AppState::shortcut_actions() const {
  std::lock_guard lock(shortcut_actions_mutex_);
  return shortcut_actions_;
}

std::vector<ShortcutAction> AppState::refused_shortcuts() const {
  std::lock_guard lock(refused_shortcuts_mutex_);
  return refused_shortcuts_;
}

void AppState::set_refused_shortcuts(std::vector<ShortcutAction> actions) {
  std::lock_guard lock(refused_shortcuts_mutex_);
  refused_shortcuts_ = std::move(actions);
}

void AppState::set_shortcut_actions(ShortcutMap actions) {
  std::lock_guard lock(shortcut_actions_mutex_);
  shortcut_actions_ = std::move(actions);
}

ShortcutConfig AppState::shortcuts() const {
  std::lock_guard lock(shortcuts_mutex_);
  return shortcuts_;
}

void AppState::set_shortcuts(ShortcutConfig shortcuts) {
  std::lock_guard lock(shortcuts_mutex_);
  shortcuts_ = std::move(shortcuts);
}

SettingsSnapshot AppState::settings() const {
  std::lock_guard lock(settings_mutex_);
  // The returned value is built before the lock is released, so it cannot mix two updates.
  return settings_;
}

void AppState::set_settings(const AppSettings& settings) {
  std::lock_guard lock(settings_mutex_);
  settings_ = settings;
}

std::vector<HistoryEntry> AppState::history() const {
  std::lock_guard lock(history_mutex_);
  return history_;
}

void AppState::add_history_entry(HistoryEntry entry) {
  std::lock_guard lock(history_mutex_);
  history_.insert(history_.begin(), std::move(entry));
  // The new entry went in at the front, so cutting the tail drops the oldest one; below the limit
  // nothing is cut.
  if (history_.size() > kHistoryLimit) history_.resize(kHistoryLimit);
}

void AppState::clear_history() {
  std::lock_guard lock(history_mutex_);
  history_.clear();
}

}  // namespace quillora
