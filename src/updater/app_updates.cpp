#include "updater/app_updates.h"

#include <memory>

#include "app/app.h"
#include "app/app_context.h"

namespace quillora {
namespace {

class AppUpdateHost final : public UpdateHost {
 public:
  AppUpdateHost(App& app, AppUpdateOptions options) : app_(app), options_(std::move(options)) {}

  std::expected<Updater, std::string> updater() override {
    return Updater::create(options_.config, options_.updater);
  }
  PendingUpdate& pending_update() override { return pending_; }
  void emit_to_all(std::string_view event, const Json& payload) override { (void)app_.backend().emit(event, payload); }
  // Through the exit handling, so what is saved at exit is not lost.
  void restart() override { app_.restart(); }

 private:
  App& app_;
  AppUpdateOptions options_;
  PendingUpdate pending_;
};

}  // namespace

AppUpdateOptions app_update_options() {
  const AppContext context = build_app_context();
  // The built-in settings are the program's own constants; they always parse.
  auto config = parse_updater_config(context.services["updater"]);
  return AppUpdateOptions{
      .config = config ? std::move(*config) : UpdaterConfig{},
      .updater = default_updater_options(context.product.version),
      .timing = {},
  };
}

void start_app_updates(App& app, AppUpdateOptions options) {
  const UpdateCheckTiming timing = options.timing;
  // Shared by the two commands; the command table lives as long as the app.
  auto host = std::make_shared<AppUpdateHost>(app, std::move(options));

  app.commands().set("check_for_update", [host](App&, const CommandArgs&) -> CommandResult {
    auto info = check_and_announce_update(*host);
    if (!info) return std::unexpected(std::move(info.error()));
    return *info ? to_json(**info) : Json(nullptr);
  });
  app.commands().set("install_update", [host](App&, const CommandArgs&) -> CommandResult {
    // On success the program restarts and the answer never reaches the web UI.
    return null_answer(install_update(*host));
  });
  start_updater_check_task(app.runtime(), *host, timing);
}

}  // namespace quillora
