#include "desktop/x11/program_on_x11.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <thread>

#include "app/run.h"
#include "base/files.h"
#include "memory/word_counts.h"
#include "app/startup.h"
#include "app/startup_desktop.h"
#include "desktop/ibus/ibus_desktop.h"
#include "desktop/input_source_ids.h"
#include "desktop/key_places.h"
#include "desktop/x11/gtk_main_loop.h"
#include "settings/settings.h"
#include "support/desktop_session.h"
#include "support/child_process.h"
#include "support/diag_capture.h"
#include "support/eventually.h"
#include "support/ibus_session.h"
#include "support/temp_home.h"
#include "support/wayland_compositor.h"
#include "typing/typing_state.h"

// Last: Xlib defines names such as None and Bool as macros.
#include "desktop/x11/test_keyboard.h"

namespace quillora::testing {
namespace {

constexpr const char* kWaiting = "[Quillora] Waiting for Accessibility permission to start Auto Space event tap...\n";

Keyboard& keyboard() {
  static Keyboard keyboard;
  return keyboard;
}

std::optional<DiagCapture>& program_log() {
  static std::optional<DiagCapture> log;
  return log;
}

}  // namespace

void ProgramOnX11Environment::SetUp() {
  ProgramOnX11& program = ProgramOnX11::get();
  program.session_ = session_;
  home_.emplace();
  program_log().emplace();
  if (session_.wayland) {
    // The program's own windows stay on the X display, as XWayland's.
    ::setenv("XDG_SESSION_TYPE", "wayland", 1);
    // A client without an X display looks for the daemon's address under
    // the Wayland display's name: it gets it as a desktop's session does.
    ChildProcess ibus({"ibus", "address"}, true);
    const auto address = ibus.read_line(std::chrono::seconds(60));
    ibus.wait();
    ASSERT_TRUE(address && !address->empty()) << "no address from ibus-daemon";
    ::setenv("IBUS_ADDRESS", address->c_str(), 1);
  }

  // GTK and the desktop on a thread of their own, which runs the main loop
  // the clipboard works through. Both live as long as the process.
  std::promise<Desktop*> opened;
  std::thread([&opened] {
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) return opened.set_value(nullptr);
    // The desktop the program itself picks in this session.
    opened.set_value(open_startup_desktop(post_to_main, real_clock()).release());
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
  }).detach();
  Desktop* desktop = opened.get_future().get();
  ASSERT_NE(desktop, nullptr) << "GTK cannot be initialised";
  desktop_ = desktop;
  ASSERT_EQ(dynamic_cast<ibus::IbusDesktop*>(desktop) != nullptr, session_.input_method)
      << "the program picked another desktop";
  ASSERT_TRUE(desktop->ax_is_process_trusted()) << "the program's typing integration is inactive in this session";

  // The shell's main thread runs the program; its queued work runs as it
  // comes, as in a real event loop.
  std::promise<void> running;
  std::thread([&running, &program, desktop, &runtime = runtime_] {
    auto* backend = new FakeBackend;
    backend->set_monitors({Monitor{.width = 1280, .height = 1024}});
    StartupParts parts = default_startup_parts(*desktop);
    parts.started = [&program](App& app, const AppHandle&) { program.app_ = &app; };
    backend->while_running([&running, &program, backend] {
      program.backend_ = backend;
      running.set_value();
      for (;;) {
        backend->pump_main();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    (void)run(*backend, runtime, std::move(parts));
  }).detach();
  running.get_future().get();

  target_ = std::make_unique<TestAppDriver>(session_.wayland ? as_wayland_client({X11_TEST_APP})
                                                             : std::vector<std::string>{X11_TEST_APP});
  ASSERT_TRUE(target_->wait_ready());
  program.target_ = target_.get();

  program.use_low_level(true);
  // The tap watches keys once its loop runs: Escape, which the entry
  // ignores, until it counts one.
  ASSERT_TRUE(eventually([] {
    TapState* state = TAP_STATE().load();
    return state != nullptr && state->tap.load() != nullptr;
  }));
  const std::uint64_t seq = EVENT_SEQ().load();
  do {
    keyboard().press(XK_Escape);
  } while (!eventually([&] { return EVENT_SEQ().load() != seq; }, std::chrono::milliseconds(100)));
}

void ProgramOnX11Environment::TearDown() {
  if (auto* input_method = dynamic_cast<ibus::IbusDesktop*>(desktop_)) {
    // As the program does before it ends: the daemon gets the engine that
    // was in use before the program's.
    input_method->stop();
    EXPECT_TRUE(eventually([] { return ibus_engine_in_use() == kUsEngine; })) << ibus_engine_in_use();
  } else if (desktop_ != nullptr) {
    stop_tap_by_accessibility();
  }
  if (::testing::UnitTest::GetInstance()->Failed()) {
    for (const std::string& line : program_log()->lines()) std::fputs(line.c_str(), stderr);
  }
  target_.reset();
  home_.reset();
  abandon_session_();
  std::fflush(nullptr);
  std::_Exit(::testing::UnitTest::GetInstance()->Failed() ? 1 : 0);
}

void ProgramOnX11Environment::stop_tap_by_accessibility() {
  // Without toolkit accessibility the tap comes down and its thread waits:
  // the watchdog finds out at the next event the tap sees. A click, since a
  // key typed into a password field never reaches the tap.
  set_toolkit_accessibility(false);
  const auto logged = [](const char* line) {
    const auto lines = program_log()->lines();
    return std::ranges::find(lines, line) != lines.end();
  };
  const bool waiting = eventually([&] {
    keyboard().click(1);
    return eventually([&] { return logged(kWaiting); }, std::chrono::milliseconds(500));
  });
  EXPECT_TRUE(waiting);
  EXPECT_TRUE(logged("[Quillora] Accessibility permission removed: stopped Auto Space event tap\n"));
}

ProgramOnX11& ProgramOnX11::get() {
  static ProgramOnX11 program;
  return program;
}

void ProgramOnX11::update_settings(const AppSettings& settings) {
  const CommandProbe probe = backend().call_command("update_settings", Json{{"settings", app_settings_to_json(settings)}});
  EXPECT_TRUE(probe.wait_for_answer());
  EXPECT_EQ(probe.answer()->kind, CommandAnswer::Kind::Value);
}

void ProgramOnX11::use_low_level(bool auto_space) {
  AppSettings settings;
  settings.ai_mode = AiMode::OfflineOnly;
  settings.auto_fix_on_space = auto_space;
  settings.ghost_text_enabled = true;
  update_settings(settings);
}

void ProgramOnX11::start_in(const std::string& widget) {
  set_text(widget, "");
  focus(widget);
  TAP_STATE().load()->clear_typing_buffers();
}

bool ProgramOnX11::text_becomes(const std::string& widget, const std::string& text) {
  return eventually([&] { return text_of(widget) == text; });
}

void ProgramOnX11::press_shortcut(std::string_view code) {
  if (app().desktop().shortcuts_through_tap()) {
    const KeyPlace* place = key_place_of_code(code);
    ASSERT_NE(place, nullptr) << code;
    Keyboard& keys = keyboard();
    Display* display = keys.display();
    const auto key = static_cast<unsigned>(place->input_code + 8);
    for (const KeySym modifier : {XK_Super_L, XK_Shift_L}) XTestFakeKeyEvent(display, keys.code(modifier), True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    for (const KeySym modifier : {XK_Shift_L, XK_Super_L}) XTestFakeKeyEvent(display, keys.code(modifier), False, CurrentTime);
    XSync(display, False);
    return;
  }
  // The shortcut's modifiers reach the application before the shell's grab
  // takes its key; through the input method the application reports its
  // text at each key it gets.
  if (dynamic_cast<ibus::IbusDesktop*>(&app().desktop()) != nullptr) {
    for (const char* modifier : {"Super_L", "Shift_L"}) hold_key(modifier, true);
    for (const char* modifier : {"Shift_L", "Super_L"}) hold_key(modifier, false);
  }
  backend().press_shortcut(Shortcut{{.command = true, .shift = true}, std::string(code)}, ShortcutState::Pressed);
  backend().press_shortcut(Shortcut{{.command = true, .shift = true}, std::string(code)}, ShortcutState::Released);
}

std::string ProgramOnX11::text_of(const std::string& widget) {
  return nlohmann::json::parse(target().command("text " + widget)).get<std::string>();
}

void ProgramOnX11::set_text(const std::string& widget, const std::string& text) {
  EXPECT_EQ(target().command("set " + widget + " " + nlohmann::json(text).dump()), "ok");
}

void ProgramOnX11::focus(const std::string& widget) {
  EXPECT_EQ(target().command("focus " + widget), "ok");
  // Through the input method a field's keys reach the taps once the
  // accessibility bus said what the field is: the engine asks when the
  // field takes the focus, which it hears a moment later.
  if (auto* input_method = dynamic_cast<ibus::IbusDesktop*>(&app().desktop())) {
    auto told = [input_method] {
      const auto field = input_method->engine().focused_field();
      return field && field->element.has_value();
    };
    (void)eventually([&] { return !told(); }, std::chrono::milliseconds(500));
    EXPECT_TRUE(eventually(told)) << "the accessibility bus did not say what " << widget << " is";
  }
}

void ProgramOnX11::type_keys(std::string_view us_keys) {
  // Keysyms of printable ASCII characters are their codes.
  for (const char c : us_keys) keyboard().press(static_cast<KeySym>(c));
}

void ProgramOnX11::press_key(const char* name, std::initializer_list<const char*> modifiers) {
  for (const char* modifier : modifiers) keyboard().hold(XStringToKeysym(modifier), true);
  keyboard().press(XStringToKeysym(name));
  for (const char* modifier : modifiers) keyboard().hold(XStringToKeysym(modifier), false);
}

void ProgramOnX11::hold_key(const char* name, bool down) { keyboard().hold(XStringToKeysym(name), down); }

void ProgramOnX11::click_title_bar() {
  std::istringstream frame(target().command("frame"));
  int x = 0;
  int y = 0;
  int width = 0;
  frame >> x >> y >> width;
  keyboard().move_pointer(x + width / 2, y + 4);
  keyboard().click(1);
}

void ProgramOnX11::type_keys(std::string_view us_keys, std::chrono::milliseconds gap) {
  Keyboard& keys = keyboard();
  for (const char c : us_keys) {
    const auto keysym = static_cast<KeySym>(c);
    const bool shifted = XkbKeycodeToKeysym(keys.display(), static_cast<KeyCode>(keys.code(keysym)), 0, 0) != keysym;
    if (shifted) {
      keys.press(keysym, {XK_Shift_L});
    } else {
      keys.press(keysym);
    }
    if (gap.count() > 0) std::this_thread::sleep_for(gap);
  }
}

void ProgramOnX11::type_thai(bool thai) {
  if (!session_.input_method) return lock_group(thai ? 1 : 0);
  lock_group(0);
  const std::string_view id = thai ? kThaiInputSourceId : kUsInputSourceId;
  auto& engine = dynamic_cast<ibus::IbusDesktop&>(app().desktop()).engine();
  ASSERT_TRUE(app().desktop().select_input_source(id));
  // The engine's thread takes the mode: keys typed before it did would not
  // wait for it.
  ASSERT_TRUE(eventually([&] { return engine.input_source() == id; }));
}

void ProgramOnX11::lock_group(int group) { keyboard().lock_group(static_cast<unsigned>(group)); }

int ProgramOnX11::active_group() {
  XkbStateRec state{};
  XkbGetState(keyboard().display(), XkbUseCoreKbd, &state);
  return state.group;
}

std::vector<std::string> ProgramOnX11::log_lines() const { return program_log()->lines(); }

namespace {

// The session's environments in the order they set up; the program's last.
std::vector<::testing::Environment*> program_environments(ProgramSession session, Runtime& runtime) {
  std::vector<::testing::Environment*> environments;
  std::function<void()> abandon;
  if (session.input_method) {
    auto* ibus = new IbusSessionEnvironment;
    environments.push_back(ibus);
    abandon = [ibus] { ibus->abandon(); };
  } else {
    auto* desktop = new DesktopSessionEnvironment;
    environments.push_back(desktop);
    abandon = [desktop] { desktop->abandon(); };
  }
  if (session.wayland) environments.push_back(new WaylandCompositorEnvironment);
  environments.push_back(new ProgramOnX11Environment(std::move(abandon), runtime, session));
  return environments;
}

}  // namespace

void add_program_on_x11_environments(ProgramSession session) {
  // The program's is torn down first: it ends the process.
  for (::testing::Environment* environment : program_environments(session, *new ThreadRuntime)) {
    ::testing::AddGlobalTestEnvironment(environment);
  }
}

ProgramOnX11Environment& start_program_on_x11(ProgramSession session, Runtime& runtime) {
  const std::vector<::testing::Environment*> environments = program_environments(session, runtime);
  for (::testing::Environment* environment : environments) environment->SetUp();
  return *static_cast<ProgramOnX11Environment*>(environments.back());
}

std::string word_counts_file() {
  WORD_COUNTS().flush();
  std::ifstream file(*data_folder() / kWordCountsFile);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace quillora::testing
