// The built web UI in the real shell under a virtual X11 display: the main
// window draws its first view, and the settings the page keeps reach the
// native side through the bridge at the next start.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app_context.h"
#include "shell/gtk/gtk_backend.h"
#include "support/temp_home.h"
#include "support/xvfb.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "support/screenshot.h"
#include "support/x11_windows.h"

namespace quillora::testing {
namespace {

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr auto kPatience = std::chrono::seconds(60);

// The commands the views call at start, answered as the application would;
// `update_settings` calls are kept for the test.
class StartupCommands {
 public:
  explicit StartupCommands(Json settings) : settings_(std::move(settings)) {}

  bool handle(CommandCall& call) {
    if (call.name == "get_settings") {
      call.reply.resolve(dump_compact(settings_));
    } else if (call.name == "update_settings") {
      {
        std::lock_guard lock(mutex_);
        pushed_.push_back(call.args.value("settings", Json()));
      }
      changed_.notify_all();
      call.reply.resolve(dump_compact(call.args.value("settings", Json())));
    } else if (call.name == "get_gemini_key_status") {
      call.reply.resolve(R"({"configured":false,"hint":null})");
    } else if (call.name == "get_keymap_state") {
      call.reply.resolve(R"({"visible":false,"shifted":false,"opacity":0.82})");
    } else {
      return false;
    }
    return true;
  }

  std::optional<Json> wait_for_push() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return !pushed_.empty(); })) return std::nullopt;
    return pushed_.front();
  }

 private:
  Json settings_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> pushed_;
};

class WebUi : public ::testing::Test {
 protected:
  // Runs the shell with the built-in configuration until `script`, on a
  // driver thread, is done.
  void run_with(StartupCommands& commands, const std::function<void(GtkBackend&)>& script) {
    auto created = GtkBackend::create(default_gtk_backend_options(0, nullptr));
    ASSERT_TRUE(created) << created.error();
    std::unique_ptr<GtkBackend> backend = std::move(*created);
    backend->set_command_handler([&](CommandCall& call) { return commands.handle(call); });
    // Below the small windows, which all start at the top left here.
    backend->set_setup_hook([&backend]() { return backend->window(kMainWindow)->set_position({0, 300}); });
    ASSERT_TRUE(backend->build(build_app_context()));
    std::thread driver([&] {
      script(*backend);
      const auto deadline = std::chrono::steady_clock::now() + kPatience;
      while (!backend->request_exit(0) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto code = backend->run({});
    driver.join();
    ASSERT_TRUE(code) << code.error();
  }

  TempHome home;
};

TEST_F(WebUi, TheMainWindowDrawsAndTheKeptSettingsArePushedAtTheNextStart) {
  // First start: nothing kept, so the views take the native side's settings
  // (an older page's mode, which the page reads as the High level) and keep them.
  StartupCommands first(Json{{"ai_mode", "ollama"}, {"ollama_model", "typhoon-4b"}});
  run_with(first, [&](GtkBackend&) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ::Window main = 0;
    std::size_t colours = 0;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline && colours < 16) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (!main) main = find_window(display, "Quillora");
      if (main) colours = screenshot_colours(display, main, "main_window.ppm", 60);
    }
    XCloseDisplay(display);
    EXPECT_GE(colours, 16u) << "the main window shows no view (main_window.ppm)";
  });

  StartupCommands second(Json::object());
  run_with(second, [&](GtkBackend&) {
    const auto pushed = second.wait_for_push();
    ASSERT_TRUE(pushed) << "no view pushed its settings";
    EXPECT_EQ((*pushed)["ai_mode"], "ollama_smart");
    EXPECT_EQ((*pushed)["ollama_model"], "scb10x/typhoon2.1-gemma3-4b");
    EXPECT_EQ((*pushed)["auto_fix_on_space"], true);
  });
}

}  // namespace
}  // namespace quillora::testing
