// The update check and install wired into the application: the commands
// check_for_update and install_update, the pending update they share, the
// events through the shell, the restart through the exit handling and the
// background check on the application's runtime.
#pragma once

#include "updater/update_commands.h"
#include "updater/updater.h"

namespace quillora {

class App;

struct AppUpdateOptions {
  UpdaterConfig config;
  UpdaterOptions updater;
  UpdateCheckTiming timing;
};

// The built-in updater settings, the running version of the built-in
// configuration and the running executable.
AppUpdateOptions app_update_options();

// Wires the two commands into the application's command table with an empty
// pending update and starts the background check. Called once by the
// set-up, before the web views can call commands.
void start_app_updates(App& app, AppUpdateOptions options = app_update_options());

}  // namespace quillora
