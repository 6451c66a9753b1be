// The program's typing integration on the desktop of a desktop session
// (desktop_session.h): the application with the program's start-up parts on
// the desktop the program picks there (the X11 desktop in a session without
// an input-method framework, the input method in one with ibus-daemon), its
// shell in memory (so a test sees every event it emits),
// a real runtime and clock, the GTK main loop on a thread of its own, and
// the test application to type into with the keyboard of the session.
//
// The program starts once per process and runs to its end, as it does for
// real: its threads never end and keep using the session, so after the
// last test the process ends at once (std::_Exit, as the program's own
// entry does) with the tests' verdict as its status, and the session's
// programs end with it. Register the environments with
// add_program_on_x11_environments().
//
// The same harness runs the program on the input method (ibus_session.h),
// with the test application on X11 or as a Wayland client under weston
// (wayland_compositor.h); the program then sees a Wayland session.
#pragma once

#include <initializer_list>
#include <chrono>
#include <string>
#include <string_view>

#include <functional>
#include <memory>
#include <optional>

#include "app/app.h"
#include "desktop/x11/test_app_driver.h"
#include "runtime/runtime.h"
#include "support/desktop_session.h"
#include "support/fake_backend.h"
#include "support/temp_home.h"

namespace quillora::testing {

// The session the program runs in.
struct ProgramSession {
  // With ibus-daemon: the program picks the input method.
  bool input_method = false;
  // The test application as a Wayland client, in a Wayland session.
  bool wayland = false;
};

class ProgramOnX11 {
 public:
  // The process's program; started by the environment.
  static ProgramOnX11& get();

  FakeBackend& backend() { return *backend_; }
  App& app() { return *app_; }
  TestAppDriver& target() { return *target_; }
  const ProgramSession& session() const { return session_; }

  // Stores the settings as the web UI does.
  void update_settings(const AppSettings& settings);
  // The Low level, word prediction on, Auto Space as asked.
  void use_low_level(bool auto_space);
  // A widget emptied and focused, and nothing typed before: an earlier
  // test's word would stay in the buffer, as it does when only the focus
  // moves.
  void start_in(const std::string& widget);
  // Whether the widget's text comes to be `text`.
  bool text_becomes(const std::string& widget, const std::string& text);
  // The default shortcut of an action, pressed: by the shell's key grab, or
  // as keys where the shortcuts come through the tap (Wayland).
  void press_shortcut(std::string_view code);
  // Makes the keys type Thai or US, as the program itself switches: the
  // layout group on the X11 desktop; on the input method the engine's mode
  // (the engine maps the keys itself, so the group stays US).
  void type_thai(bool thai);

  // The test application's widget (entry, view or password).
  std::string text_of(const std::string& widget);
  void set_text(const std::string& widget, const std::string& text);
  void focus(const std::string& widget);

  // Presses the keys that type these characters on a US keyboard (without
  // Shift), in the layout group that is active: with the Thai group active
  // "l;ylfu" types สวัสดี.
  void type_keys(std::string_view us_keys);
  // The same with `gap` after each key, Shift held for the characters that
  // need it.
  void type_keys(std::string_view us_keys, std::chrono::milliseconds gap);
  // A key by its X11 name ("Tab"), with the modifier keys named held.
  void press_key(const char* name, std::initializer_list<const char*> modifiers = {});
  // Presses a key and keeps it down, or lets it go.
  void hold_key(const char* name, bool down);
  // A left click on the test application's title bar, which leaves its
  // focus where it is.
  void click_title_bar();
  void lock_group(int group);
  int active_group();

  // Lines the program logged since it started.
  std::vector<std::string> log_lines() const;

 private:
  friend class ProgramOnX11Environment;
  FakeBackend* backend_ = nullptr;
  App* app_ = nullptr;
  TestAppDriver* target_ = nullptr;
  ProgramSession session_;
};

// Starts the program on `runtime` in the session once the session is up,
// and ends the process once the tests are done.
class ProgramOnX11Environment final : public ::testing::Environment {
 public:
  // `abandon_session` leaves the session's folders behind the process.
  ProgramOnX11Environment(std::function<void()> abandon_session, Runtime& runtime, ProgramSession session)
      : abandon_session_(std::move(abandon_session)), runtime_(runtime), session_(session) {}
  void SetUp() override;
  // Takes the program's tap down (toolkit accessibility off on X11; on the
  // input method the engine stops and the daemon gets the previous engine
  // back), then ends the process with the verdict of the tests.
  void TearDown() override;

 private:
  void stop_tap_by_accessibility();

  std::function<void()> abandon_session_;
  Runtime& runtime_;
  ProgramSession session_;
  Desktop* desktop_ = nullptr;
  std::optional<TempHome> home_;
  std::unique_ptr<TestAppDriver> target_;
};

// The session, and the program on a runtime of its own.
void add_program_on_x11_environments(ProgramSession session = {});
// The same set up at once, for a program without tests (a benchmark); the
// TearDown of the environment returned ends the process.
ProgramOnX11Environment& start_program_on_x11(ProgramSession session, Runtime& runtime);

// The program's word counts file as it stands once flushed, empty when
// there is none.
std::string word_counts_file();

}  // namespace quillora::testing
