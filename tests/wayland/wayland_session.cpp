/*
 * Brings a headless desktop session up in a temporary folder, runs commands inside it and drives
 * its applications through a Python helper. Construction goes in a fixed order: make the folder,
 * install the build into a home below it, copy the helper, then start the session script and wait
 * for the desktop. Later commands enter the session through inside.sh. The driver is a dialogue
 * with the helper: a call sends one JSON array on a line and reads one line back before the next
 * can start. Waits poll until a condition holds, so slow machines cost time within the limits
 * below.
 */
#include "wayland/wayland_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "support/eventually.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// A loaded machine starts GNOME Shell, its applications and the program
// slowly: generous, as none of it is what a test measures.
constexpr auto kStartPatience = std::chrono::seconds(120);
// In run() this bounds the wait for each line, not for the whole command.
constexpr auto kAnswerPatience = std::chrono::seconds(60);

// A folder of the source tree, used from outside the session only: the scripts started from here
// run in the test's own view of the file system.
const fs::path kScripts = TESTS_WAYLAND_DIR;

// {"ibus", "engine"} becomes {".../inside.sh", "ibus", "engine"}. The words stay separate
// arguments, so callers need no shell quoting.
std::vector<std::string> inside(std::vector<std::string> argv) {
  argv.insert(argv.begin(), (kScripts / "inside.sh").string());
  return argv;
}

bool runs_quietly(std::vector<std::string> argv) {
  ChildProcess child(std::move(argv));
  return child.wait() == 0;
}

// Matches the full path of the executable, not the process name. /proc here is the test's own,
// which also shows processes in nested PID namespaces, so the pids are the ones ::kill() takes on
// this side. A process that ends during the scan gives an empty link and is passed over; an
// unreadable /proc gives an empty list.
std::vector<pid_t> processes_of(const fs::path& exe) {
  std::vector<pid_t> pids;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only all-digit entries are processes: "1234" goes on, "self" and "meminfo" do not. This also
    // keeps std::stoi below from throwing on a name.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (fs::read_symlink(entry.path() / "exe", error) == exe) pids.push_back(std::stoi(name));
  }
  return pids;
}

}  // namespace

// The first obstacle found is the answer, so the cheap checks come first and the one that starts a
// process comes last.
std::string wayland_session_unavailable(WaylandDesktop desktop) {
  if (::geteuid() != 0) return "the session runs in namespaces of its own, which need root";
  const char* const desktop_program =
      desktop == WaylandDesktop::Kwin ? "/usr/bin/kwin_wayland" : "/usr/bin/gnome-shell";
  for (const char* program :
       {desktop_program, "/usr/bin/gedit", "/usr/bin/zenity", "/usr/bin/python3", "/usr/bin/unshare", "/usr/bin/nsenter"}) {
    if (::access(program, X_OK) != 0) return std::string(program) + " is not installed (scripts/setup.sh installs it)";
  }
  // Either place will do: the first is Debian's multiarch folder, the second the plain library
  // folder.
  if (!fs::exists("/usr/lib/x86_64-linux-gnu/girepository-1.0/Atspi-2.0.typelib") &&
      !fs::exists("/usr/lib/girepository-1.0/Atspi-2.0.typelib")) {
    return "the accessibility bus's Python bindings (gir1.2-atspi-2.0) are not installed";
  }
  // Being root is not enough in some containers, so this really makes the namespaces and runs
  // `true` in them. --fork is needed because a new PID namespace holds only the children of the
  // process that asked for it.
  if (!runs_quietly({"unshare", "--net", "--mount", "--pid", "--fork", "true"})) {
    return "this machine makes no network, mount and PID namespaces (a container that forbids them)";
  }
  return {};
}

// The work sits in bring_up() because gtest's ASSERT_ macros return from the function they are in,
// which a constructor does not allow. A failed start therefore still yields an object: callers
// check HasFatalFailure() before using it.
WaylandSession::WaylandSession(WaylandDesktop desktop, const std::string& input_sources) : desktop_(desktop) {
  bring_up(input_sources);
}

void WaylandSession::bring_up(const std::string& input_sources) {
  const bool kwin = desktop_ == WaylandDesktop::Kwin;
  // mkdtemp writes the final name over the six X's in place, so the string must be modifiable and
  // is copied to folder_ only after it succeeds.
  std::string pattern = (fs::temp_directory_path() / (kwin ? "quillora-kwin-XXXXXX" : "quillora-gnome-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "cannot make the session's folder";
    return;
  }
  // Set before anything else can fail, so that the destructor knows there is a folder to remove or
  // to keep. An empty folder_ means none was made.
  folder_ = pattern;
  home_ = folder_ / "home";
  program_ = home_ / ".local/bin/quillora";
  ::setenv("WAYLAND_SESSION_DIR", folder_.c_str(), 1);
  ::setenv("WAYLAND_DESKTOP", kwin ? "kwin" : "gnome", 1);

  // The README's user install: the component file in the home's data
  // folder, and the line that names it in ~/.config/environment.d.
  fs::create_directories(home_);
  // DESTDIR would be put in front of the prefix, and XDG_CONFIG_HOME or the real HOME could lead
  // the configuration into the home of whoever runs the tests. With these replaced, it lands where
  // the check below looks.
  const bool installed = runs_quietly({"env", "-u", "DESTDIR", "-u", "XDG_CONFIG_HOME", "HOME=" + home_.string(),
                                       CMAKE_COMMAND, "--install", BUILD_TREE, "--prefix", (home_ / ".local").string()});
  ASSERT_TRUE(installed) << "cmake --install " << BUILD_TREE;
  ASSERT_TRUE(fs::exists(home_ / ".config/environment.d/60-quillora-ibus.conf"));
  // The session has a /tmp of its own, which hides a source tree under /tmp:
  // the driver runs from the session's folder, which it sees.
  std::error_code copied;
  fs::copy_file(kScripts / "driver.py", driver_script(), copied);
  ASSERT_FALSE(copied) << "cannot copy driver.py into " << folder_ << ": " << copied.message();

  if (kwin) {
    // What the README tells a Plasma user to put there.
    const fs::path plasma_env = home_ / ".config/plasma-workspace/env";
    fs::create_directories(plasma_env);
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the session starts below.
    std::ofstream(plasma_env / "ibus.sh") << "export GTK_IM_MODULE=ibus QT_IM_MODULE=ibus XMODIFIERS=@im=ibus\n"
                                             "ibus-daemon -drx\n";
  }
  session_ = std::make_unique<ChildProcess>(std::vector<std::string>{(kScripts / "session.sh").string(), input_sources});
  // The file whose appearance counts as "the desktop is up": session.env for KWin, the Wayland
  // socket in the runtime folder for GNOME.
  const fs::path up = folder_ / (kwin ? "session.env" : "rt/wayland-0");
  ASSERT_TRUE(eventually([&] { return fs::exists(up); }, kStartPatience))
      << "the desktop did not start; see " << (folder_ / "logs");
}

// The session must end before its folder goes, or its processes would keep writing there. A failed
// test keeps the folder for its logs.
WaylandSession::~WaylandSession() {
  // Ending the namespace's first process ends every process of the session.
  session_.reset();
  if (!folder_.empty() && !::testing::Test::HasFailure()) {
    // The session's processes go a moment after their namespace.
    eventually([&] {
      std::error_code error;
      // The error code overload matters twice: an exception must not leave a destructor, and a
      // removal that fails because a dying process still writes is simply tried again.
      fs::remove_all(folder_, error);
      return !fs::exists(folder_);
    });
  } else if (!folder_.empty()) {
    std::fprintf(stderr, "the session's logs are kept in %s\n", (folder_ / "logs").c_str());
  }
}

fs::path WaylandSession::data_folder() const { return home_ / ".local/share/com.dunmarrow.app"; }

fs::path WaylandSession::driver_script() const { return folder_ / "driver.py"; }

// Gives back each line with a newline added, so a one-line answer compares as "quillora\n". The
// exit status is not reported.
std::string WaylandSession::run(std::vector<std::string> argv) const {
  // Its warnings (the daemon's "no engine yet") are no part of the answer.
  argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" 2>/dev/null", "sh"});
  // The full command is then: inside.sh sh -c '...' sh ibus engine. The second "sh" fills $0, so
  // that "$@" is exactly the caller's command.
  ChildProcess child(inside(std::move(argv)), true);
  std::string output;
  while (const std::optional<std::string> line = child.read_line(kAnswerPatience)) output += *line + "\n";
  child.wait();
  return output;
}

std::unique_ptr<ChildProcess> WaylandSession::start(std::vector<std::string> argv) const {
  return std::make_unique<ChildProcess>(inside(std::move(argv)));
}

void WaylandSession::start_program() {
  const fs::path log = folder_ / "logs/quillora.log";
  // The paths travel as $0 and $1, not inside the script text, so no character in them needs
  // quoting. Only standard error goes to the log.
  program_process_ = start({"sh", "-c", "exec \"$0\" 2>>\"$1\"", program_.string(), log.string()});
  EXPECT_TRUE(eventually(
      [&] {
        // Readiness is known by the start of this log line alone: a change to the program's
        // message must be made here too.
        return std::ranges::any_of(program_log(), [](const std::string& line) {
          return line.starts_with("[Quillora] the typing integration works through the input method (IBus)");
        });
      },
      kStartPatience))
      << "the program did not start typing through IBus; see " << log;
}

std::vector<pid_t> WaylandSession::program_pids() const { return processes_of(program_); }

// A log not yet created reads as no lines, so this can be polled from the moment the program is
// started.
std::vector<std::string> WaylandSession::program_log() const {
  std::ifstream log(folder_ / "logs/quillora.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  return lines;
}

void WaylandSession::end_program() {
  // The result of kill is not needed: a process that has already gone is what the wait below looks
  // for. That wait also covers quillora-program beside the main executable, which gets no signal
  // from here.
  for (const pid_t pid : program_pids()) ::kill(pid, SIGTERM);
  const fs::path program = program_.parent_path() / "quillora-program";
  EXPECT_TRUE(eventually([&] { return program_pids().empty() && processes_of(program).empty(); }, kStartPatience));
  program_process_.reset();
}

// The driver's first line is the JSON string "ready", quotes included. It must be read here,
// before any command, or ask() would take it for the first answer.
WaylandDriver::WaylandDriver(const WaylandSession& session) : process_(inside({session.driver_script().string()}), true) {
  const std::optional<std::string> ready = process_.read_line(kStartPatience);
  EXPECT_EQ(ready.value_or("none"), "\"ready\"") << "the driver did not start (its keyboard, AT-SPI)";
  if (session.desktop() != WaylandDesktop::Gnome) return;
  // Each poll hides the overview again and then reads its state; "false" is the JSON text of that
  // state. KWin has left above, as eval() needs GNOME Shell.
  EXPECT_TRUE(eventually([&] { return eval("Main.overview.hide(); Main.overview.visible") == "false"; }, kStartPatience));
}

// Relies on one line each way: dump() without indentation escapes newlines inside strings, so a
// command never spans two lines.
std::optional<std::string> WaylandDriver::ask(const std::string& command_json) {
  if (!process_.write_line(command_json)) return std::nullopt;
  std::optional<std::string> answer = process_.read_line(kAnswerPatience);
  EXPECT_TRUE(answer) << "no answer to " << command_json;
  return answer;
}

namespace {

// An answer's JSON value, none when the driver could not answer; a failure
// the driver reports fails the test.
std::optional<Json> parsed(const std::optional<std::string>& answer, const std::string& command) {
  if (!answer) return std::nullopt;
  // With exceptions off, malformed text becomes a discarded value, which is neither object, string
  // nor array, so the callers below that want an answer turn it into none.
  Json value = Json::parse(*answer, nullptr, false);
  if (value.is_object() && value.contains("error")) {
    ADD_FAILURE() << command << ": " << value["error"].get<std::string>();
    return std::nullopt;
  }
  return value;
}

// Keeps "no text" apart from "empty text": JSON null gives none, "" gives an empty string. Waiting
// for text_of() == "" therefore waits until the application has a text at all.
std::optional<std::string> text_answer(const std::optional<Json>& value) {
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

void WaylandDriver::type(const std::string& keys, int ms) {
  // type("l;ylfu ", 80) sends ["type","l;ylfu ",80]. The answer holds nothing to return, but
  // parsed() still has to see it so that a reported error fails the test.
  const std::string command = Json::array({"type", keys, ms}).dump();
  parsed(ask(command), command);
}

void WaylandDriver::keys(const std::string& combination) {
  const std::string command = Json::array({"keys", combination}).dump();
  parsed(ask(command), command);
}

std::optional<std::string> WaylandDriver::text_of(const std::string& application) {
  const std::string command = Json::array({"text", application}).dump();
  return text_answer(parsed(ask(command), command));
}

void WaylandDriver::set_text(const std::string& application, const std::string& text) {
  const std::string command = Json::array({"set_text", application, text}).dump();
  parsed(ask(command), command);
}

std::optional<std::string> WaylandDriver::role_of(const std::string& application) {
  const std::string command = Json::array({"role", application}).dump();
  return text_answer(parsed(ask(command), command));
}

std::optional<std::string> WaylandDriver::selection_of(const std::string& application) {
  const std::string command = Json::array({"selection", application}).dump();
  return text_answer(parsed(ask(command), command));
}

std::optional<std::string> WaylandDriver::eval(const std::string& javascript) {
  const std::string command = Json::array({"eval", javascript}).dump();
  const std::optional<Json> value = parsed(ask(command), command);
  // The answer is a pair, success and result, such as [true,"false"]. The result is itself JSON
  // text, so a string comes back still in its quotes: "\"us\"" for us.
  if (!value || !value->is_array() || value->size() != 2 || !(*value)[0].get<bool>()) return std::nullopt;
  return (*value)[1].get<std::string>();
}

std::optional<ScreenPoint> WaylandDriver::place_of(const std::string& application, const std::string& name) {
  const std::string command = Json::array({"place", application, name}).dump();
  const std::optional<Json> value = parsed(ask(command), command);
  if (!value || !value->is_array() || value->size() != 2) return std::nullopt;
  return ScreenPoint{(*value)[0].get<int>(), (*value)[1].get<int>()};
}

void WaylandDriver::click(ScreenPoint point) {
  const std::string command = Json::array({"click", point.x, point.y}).dump();
  parsed(ask(command), command);
}

// Only answers whether it happened; the caller must check it for the test to fail.
bool WaylandDriver::text_becomes(const std::string& application, const std::string& text) {
  return eventually([&] { return text_of(application) == text; }, kAnswerPatience);
}

std::string WaylandDriver::settled_text_of(const std::string& application) {
  // Still for 600 ms: a fix replaces a word within a few hundred ms of its
  // Space even on a loaded machine.
  std::optional<std::string> text = text_of(application);
  const auto deadline = std::chrono::steady_clock::now() + kAnswerPatience;
  // Six equal readings in a row are needed, and any change starts the count again. Readings a, b,
  // then b six more times end the loop after seven pauses, with b. If the text never rests, the
  // deadline ends the loop and the last reading is returned.
  for (int still = 0; still < 6 && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::optional<std::string> now = text_of(application);
    still = now == text ? still + 1 : 0;
    text = std::move(now);
  }
  return text.value_or("");
}

namespace {

// The Shell's input sources, as its indicator knows them.
constexpr char kSources[] = "Object.values(imports.ui.status.keyboard.getInputSourceManager().inputSources)";

// Takes off the second layer of JSON that eval() leaves on a string. A failed call and a value
// that is no string both become "".
std::string unquoted(const std::optional<std::string>& json) {
  const std::optional<std::string> text = json ? text_answer(Json::parse(*json, nullptr, false)) : std::nullopt;
  return text.value_or("");
}

}  // namespace

std::string WaylandDriver::current_source() {
  return unquoted(eval("imports.ui.status.keyboard.getInputSourceManager().currentSource?.id ?? ''"));
}

std::string WaylandDriver::indicator_text() {
  return unquoted(eval(
      "(() => { const s = imports.ui.status.keyboard.getInputSourceManager().currentSource;"
      " return s ? Main.panel.statusArea.keyboard._indicatorLabels[s.index].get_text() : ''; })()"));
}

bool WaylandDriver::focus_window(const std::string& name) {
  const std::string window =
      "global.get_window_actors().map(a => a.meta_window).find(w => [w.get_title(), w.get_wm_class()].some(n => "
      "n?.toLowerCase().includes(" +
      Json(name).dump() + ")))";
  // A poll that finds the window unfocused activates it and answers false; only a later poll that
  // sees the focus there answers true. A window not open yet is waited for in the same way. The
  // name goes in through dump(), which makes it a quoted JavaScript string.
  return eventually([&] {
    return eval("(() => { const w = " + window + "; if (!w) return false; if (global.display.focus_window === w) " +
                "return true; Main.activateWindow(w); return false; })()") == "true";
  });
}

void WaylandDriver::pick_source(const std::string& id) {
  // GNOME lists an engine's source once IBus has told it of the engine.
  EXPECT_TRUE(eventually([&] {
    // The script answers false until the source exists, and activates it in the same run that
    // finds it.
    return eval(std::string("(() => { const s = ") + kSources + ".find(s => s.id === " + Json(id).dump() +
                "); if (!s) return false; s.activate(true); return true; })()") == "true";
  })) << "GNOME has no input source " << id;
}

// The trailing `true` gives the script a value of its own, so the check shows that the call did
// not throw, not that the engine has already changed its mode.
void WaylandDriver::pick_mode(const std::string& property) {
  // What the indicator's menu item does (1: IBus.PropState.CHECKED).
  const std::optional<std::string> picked =
      eval("imports.misc.ibusManager.getIBusManager().activateProperty(" + Json(property).dump() + ", 1); true");
  EXPECT_EQ(picked.value_or("none"), "true") << property;
}

}  // namespace quillora::testing
