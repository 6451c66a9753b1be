// A real Wayland desktop session for the display tests, as users meet it:
// headless, in namespaces of its own (session.sh), with the program
// installed by `cmake --install` into the session's home as the README's
// user install does.
// - GNOME Shell 43: the input-method daemon GNOME starts lists the engine
//   and starts it when it is picked. Applications run on GNOME's own typing
//   path (no GTK_IM_MODULE).
// - KWin 5.27 (KDE Plasma's compositor), set up as the README tells a Plasma
//   user: the session starts IBus, and applications talk to it themselves.
// WaylandDriver types into it (Mutter's remote-desktop keyboard, KWin's fake
// input) and reads text back over the accessibility bus.
//
// A new case is a row or a few calls: driver.type("l;ylfu ", 80),
// driver.keys("super+shift+f"), driver.text_of("gedit"),
// driver.click(*driver.place_of("quillora", "D ฏก")),
// driver.eval("<JavaScript run by the Shell>").
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace quillora::testing {

enum class WaylandDesktop { Gnome, Kwin };

// Why this machine cannot bring up such a session (the namespaces need
// root; the desktop or the accessibility bindings are not installed); empty
// when it can.
std::string wayland_session_unavailable(WaylandDesktop desktop);

// GNOME's own input sources: the program's engine and XKB layouts.
inline constexpr char kQuilloraSource[] = "('ibus', 'quillora')";

class WaylandSession {
 public:
  // Installs the build tree and brings the session up; GNOME's with
  // `input_sources` (its list, such as "[('xkb', 'us'), ('ibus',
  // 'quillora')]"), the first in use. Stops the test when either fails.
  explicit WaylandSession(WaylandDesktop desktop, const std::string& input_sources = {});
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  WaylandDesktop desktop() const { return desktop_; }
  // The session's home, where the program keeps its data.
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path data_folder() const;
  // The driver's copy in the session's folder (seen inside the session).
  std::filesystem::path driver_script() const;
  // Runs `argv` in the session and answers its standard output.
  std::string run(std::vector<std::string> argv) const;
  // Starts `argv` in the session, as the desktop would start an application.
  std::unique_ptr<ChildProcess> start(std::vector<std::string> argv) const;
  // Starts the installed program as the user would, its log kept, and waits
  // until it types through the input method. (When the user picks its
  // source while it does not run, the daemon starts it, its log unkept.)
  void start_program();
  // The installed program's processes now running in the session.
  std::vector<pid_t> program_pids() const;
  // The log lines of the program start_program() started.
  std::vector<std::string> program_log() const;
  // Ends the program as logging out does (SIGTERM), and waits for it.
  void end_program();

 private:
  void bring_up(const std::string& input_sources);

  WaylandDesktop desktop_;
  std::filesystem::path folder_;
  std::filesystem::path home_;
  std::filesystem::path program_;
  std::unique_ptr<ChildProcess> session_;
  std::unique_ptr<ChildProcess> program_process_;
};

// A point of the screen, in the Shell's logical pixels.
struct ScreenPoint {
  int x = 0;
  int y = 0;
};

class WaylandDriver {
 public:
  // Waits for the desktop to answer; leaves the overview GNOME starts in.
  explicit WaylandDriver(const WaylandSession& session);

  // Presses the US keyboard's keys that type the ASCII `keys`, `ms` ms per
  // key; 0 is a burst.
  void type(const std::string& keys, int ms);
  // Presses a combination such as "super+space" or "ctrl+a".
  void keys(const std::string& combination);
  // The text of the application's focused editable text (else its first);
  // none when it has none (yet).
  std::optional<std::string> text_of(const std::string& application);
  void set_text(const std::string& application, const std::string& text);
  // That text's selection, else its caret, as "START END" in characters.
  std::optional<std::string> selection_of(const std::string& application);
  // The role of that text, as the accessibility bus names it.
  std::optional<std::string> role_of(const std::string& application);
  // GNOME only: the value of JavaScript run by the Shell, as JSON; none
  // when it threw.
  std::optional<std::string> eval(const std::string& javascript);
  // The centre on the screen of the application's first element that the
  // accessibility bus names `name`; none when it has none (yet).
  std::optional<ScreenPoint> place_of(const std::string& application, const std::string& name);
  // GNOME only: moves the pointer there, as a mouse does, and clicks the
  // left button.
  void click(ScreenPoint point);

  // Waits for the application's text to become `text`.
  bool text_becomes(const std::string& application, const std::string& text);
  // Waits for the application's text to stand still, and answers it.
  std::string settled_text_of(const std::string& application);

  // GNOME's current input source's id ("quillora", "us"), and what its
  // top-bar indicator shows.
  std::string current_source();
  std::string indicator_text();
  // Gives the keyboard focus to the window whose title or application's
  // name holds `name` (lower case), as a click on it would; false when there
  // is none.
  bool focus_window(const std::string& name);
  // Picks the source with `id` as the indicator's menu does.
  void pick_source(const std::string& id);
  // Picks the engine's mode ("InputMode.US", "InputMode.Thai") as the
  // indicator's menu does.
  void pick_mode(const std::string& property);

 private:
  std::optional<std::string> ask(const std::string& command_json);

  ChildProcess process_;
};

}  // namespace quillora::testing
