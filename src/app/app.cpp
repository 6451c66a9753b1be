/*
 * Builds the App from its services and decides how it ends. quit and restart share hooks that
 * complete only once, and AppHandle reaches the App under the same mutex that end() takes to clear
 * it.
 */
#include "app/app.h"

namespace quillora {

void ExitHooks::add(std::function<void()> hook) { hooks_.push_back(std::move(hook)); }

void ExitHooks::run_once() {
  std::call_once(once_, [this] {
    for (auto& hook : hooks_) hook();
  });
}

App::App(AppServices services, LoadedShortcuts shortcuts)
    : backend_(services.backend),
      runtime_(services.runtime),
      typing_(services.typing),
      desktop_(services.desktop),
      flags_(services.flags),
      state_(std::move(shortcuts.config), shortcuts.actions),
      commands_(app_commands()) {
  // The map is needed again here, so the initializer above copies it and moves only the config.
  shortcut_tap_.set_shortcuts(shortcuts.actions);
}

void App::quit(int code) {
  if (backend_.request_exit(code)) return;
  exit_hooks_.run_once();
  backend_.terminate(code);
}

void App::restart() {
  exit_hooks_.run_once();
  backend_.restart();
}

AppHandle::AppHandle(App& app) : shared_(std::make_shared<Shared>()) { shared_->app = &app; }

bool AppHandle::with_app(const std::function<void(App&)>& work) const {
  std::lock_guard lock(shared_->mutex);
  if (!shared_->app) return false;
  // Runs under the lock, so the work must not call with_app or end on this handle or a copy: the
  // mutex is not recursive.
  work(*shared_->app);
  return true;
}

void AppHandle::end() const {
  std::lock_guard lock(shared_->mutex);
  shared_->app = nullptr;
}

}  // namespace quillora
