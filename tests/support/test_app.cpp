/*
 * Wires the fake services into one application, then installs the command handler before creating
 * the windows.
 */
#include "support/test_app.h"

#include "app/app_context.h"

namespace quillora::testing {

// `typing` is not constructed yet; only a reference to it is passed on.
TestApp::TestApp() : TestApp(typing) {}

TestApp::TestApp(TypingIntegration& integration)
    : app(AppServices{backend, runtime, integration, desktop, SettingsFlags{auto_fix_on_space, ghost_text_enabled, preserve_chat_slang}},
          LoadedShortcuts{}) {
  backend.set_command_handler([this](CommandCall& call) { return dispatch_command(app, call); });
  backend.create_windows(build_app_context());
  // Tests start with a log free of set-up calls.
  backend.clear_log();
}

}  // namespace quillora::testing
