// The program itself on a virtual display: a second start is answered by
// the first, and a signal ends the first through its exit work.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "support/temp_home.h"
#include "support/x11_windows.h"
#include "support/xvfb.h"

// Last: Xlib defines names such as None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace quillora::testing {
namespace {

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

constexpr auto kPatience = std::chrono::seconds(60);

bool eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct HowStarted {
  // In a process group of its own, as a terminal starts it.
  bool own_group = false;
  // Run by this command, as `nohup`.
  std::optional<std::string> through{};
  // The executable started: the one a user starts, or the program behind it.
  const char* executable = QUILLORA_PROGRAM;
  // Added to the environment.
  std::vector<std::string> environment{};
};

// The program with its standard error in `log`, started as `how` says.
pid_t start_program(const std::filesystem::path& log, const HowStarted& how = {}) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (how.own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<char*> argv;
  if (how.through) argv.push_back(const_cast<char*>(how.through->c_str()));
  argv.push_back(const_cast<char*>(how.executable));
  argv.push_back(nullptr);
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) environment.push_back(*variable);
  for (const std::string& variable : how.environment) environment.push_back(const_cast<char*>(variable.c_str()));
  environment.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// The exit status, once the process has ended on its own.
std::optional<int> wait_for_exit(pid_t pid) {
  int status = 0;
  if (!eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) return std::nullopt;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Program, ASecondStartShowsTheFirstsMainWindowAndASignalEndsTheFirstCleanly) {
  TempHome home;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // A window the program closes between listing the windows and asking for
  // its name is not an error of the test.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

  const pid_t first = start_program(home.path() / "first.log");
  ASSERT_GT(first, 0);
  ::Window main = 0;
  ASSERT_TRUE(eventually([&] { return (main = find_window(display, "Quillora")) != 0; }))
      << read_text(home.path() / "first.log");
  ask_to_close(display, main);
  ASSERT_TRUE(eventually([&] { return find_window(display, "Quillora") == 0; })) << "closing hides it";

  const pid_t second = start_program(home.path() / "second.log");
  ASSERT_GT(second, 0);
  EXPECT_EQ(wait_for_exit(second), 0);
  EXPECT_EQ(read_text(home.path() / "second.log"),
            "[Quillora] Quillora is already running on this display: its main window is shown\n");
  EXPECT_TRUE(eventually([&] { return find_window(display, "Quillora") != 0; })) << "shown again";

  ASSERT_EQ(::kill(first, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit(first), 0) << "ended through the exit work, not by the signal";
  XCloseDisplay(display);
}

TEST(Program, ADataFolderAtTheEarlierPlaceIsMovedAndThenUsed) {
  TempHome home;
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::filesystem::create_directories(home.earlier_data_folder() / "WebKit");
  std::ofstream(home.earlier_data_folder() / "WebKit" / "kept") << "web storage";
  std::ofstream(home.earlier_data_folder() / "shortcuts.json")
      << R"({"fix": "Ctrl+Alt+J", "fix_max": "Cmd+Shift+M", "layout": "Cmd+Shift+L",)"
      << R"( "highlight_prev": "Cmd+Shift+[", "undo": "Cmd+Shift+U", "keymap": "Cmd+Shift+K"})";

  const pid_t program = start_program(home.path() / "program.log");
  ASSERT_GT(program, 0);
  ASSERT_TRUE(eventually([&] { return find_window(display, "Quillora") != 0; })) << read_text(home.path() / "program.log");

  EXPECT_NE(read_text(home.path() / "program.log")
                .find("[Quillora] Moved the data folder from " + home.earlier_data_folder().string() + " to " +
                      home.data_folder().string() + "\n"),
            std::string::npos)
      << read_text(home.path() / "program.log");
  EXPECT_FALSE(std::filesystem::exists(home.path() / "Library")) << "the folders the move emptied go too";
  EXPECT_EQ(read_text(home.data_folder() / "WebKit" / "kept"), "web storage");
  // Written on one line, saved again at start in two-space form from what the
  // program read there: the moved file was used.
  EXPECT_TRUE(eventually([&] {
    return read_text(home.data_folder() / "shortcuts.json").starts_with("{\n  \"fix\": \"Ctrl+Alt+J\",");
  })) << read_text(home.data_folder() / "shortcuts.json");

  ASSERT_EQ(::kill(program, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit(program), 0);
  XCloseDisplay(display);
}

// The program itself, under the relay that started it.
pid_t program_under(pid_t relay) {
  std::istringstream children(
      read_text("/proc/" + std::to_string(relay) + "/task/" + std::to_string(relay) + "/children"));
  pid_t child = -1;
  children >> child;
  return child;
}

// Starts the program and waits for its main window on `display`: the
// process started (the relay) and the program under it.
void start_shown(Display* display, const std::filesystem::path& log, pid_t& relay, pid_t& program,
                 const HowStarted& how = {}) {
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  relay = start_program(log, how);
  ASSERT_GT(relay, 0);
  ASSERT_TRUE(eventually([&] { return find_window(display, "Quillora") != 0; })) << read_text(log);
  program = program_under(relay);
  ASSERT_GT(program, 0);
}

TEST(Program, LaterStartsAtOnceWhileTheFirstIsStoppedEachEndSayingItDoesNotAnswer) {
  TempHome home;
  Display* display = XOpenDisplay(nullptr);
  pid_t first = -1;
  pid_t stopped = -1;
  ASSERT_NO_FATAL_FAILURE(start_shown(display, home.path() / "first.log", first, stopped));
  ASSERT_EQ(::kill(stopped, SIGSTOP), 0);

  std::vector<pid_t> later;
  for (int i = 0; i < 10; ++i) later.push_back(start_program(home.path() / ("later" + std::to_string(i) + ".log")));
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(wait_for_exit(later[static_cast<std::size_t>(i)]), 1);
    EXPECT_EQ(read_text(home.path() / ("later" + std::to_string(i) + ".log")),
              "[Quillora] Quillora is already running on this display but does not answer\n");
  }

  ASSERT_EQ(::kill(stopped, SIGCONT), 0);
  ASSERT_EQ(::kill(first, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit(first), 0);
  XCloseDisplay(display);
}

TEST(Program, EndsWhenTheProcessThatStartedItIsKilledOutright) {
  TempHome home;
  Display* display = XOpenDisplay(nullptr);
  pid_t relay = -1;
  pid_t program = -1;
  ASSERT_NO_FATAL_FAILURE(start_shown(display, home.path() / "program.log", relay, program));
  ASSERT_EQ(::kill(relay, SIGKILL), 0);
  EXPECT_EQ(wait_for_exit(relay), 128 + SIGKILL);
  EXPECT_TRUE(eventually([&] { return ::kill(program, 0) != 0; })) << "the program ended";
  XCloseDisplay(display);
}

// A terminal's Ctrl+C or its closing, or the end of the session, signals the
// program's whole process group, its web processes with it. Each row is a
// moment of start-up, counted from the program's process; a row without a
// moment signals once the main window shows. Every one ends through the exit work with status 0.
TEST(Program, ASignalToTheWholeProcessGroupAtAnyMomentOfStartUpEndsItCleanly) {
  struct Case {
    int signal_number;
    std::optional<std::chrono::milliseconds> after;
  };
  using std::chrono::milliseconds;
  const Case cases[] = {
      {SIGINT, milliseconds(0)},    {SIGTERM, milliseconds(300)},  {SIGHUP, milliseconds(700)},
      {SIGINT, milliseconds(1000)}, {SIGTERM, milliseconds(1150)}, {SIGHUP, milliseconds(1300)},
      {SIGINT, milliseconds(1450)}, {SIGTERM, milliseconds(1600)}, {SIGHUP, milliseconds(2500)},
      {SIGINT, std::nullopt},       {SIGTERM, std::nullopt},       {SIGHUP, std::nullopt},
  };
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "signal " << c.signal_number << " after "
                                      << (c.after ? std::to_string(c.after->count()) + " ms" : "the window shows"));
    TempHome home;
    const auto log = home.path() / "program.log";
    const pid_t program = start_program(log, {.own_group = true});
    ASSERT_GT(program, 0);
    // Before the process that was started runs any code of its own (while
    // its libraries load), a signal ends it as it ends any process; from the
    // moment it has started the program, every signal is kept for the exit.
    // Until it has a process group of its own, the new process is still one
    // of the terminal's: the moments count from then.
    ASSERT_TRUE(eventually([&] {
      const pid_t child = program_under(program);
      return child > 0 && ::getpgid(child) == child;
    })) << read_text(log);
    if (c.after) {
      std::this_thread::sleep_for(*c.after);
    } else {
      ASSERT_TRUE(eventually([&] { return find_window(display, "Quillora") != 0; })) << read_text(log);
    }
    ASSERT_EQ(::kill(-program, c.signal_number), 0);
    EXPECT_EQ(wait_for_exit(program), 0) << read_text(log);
    EXPECT_EQ(read_text(log).find("readPIDFromPeer"), std::string::npos) << read_text(log);
    // The next row's program must not find this one's window.
    ASSERT_TRUE(eventually([&] { return find_window(display, "Quillora") == 0; }));
  }
  XCloseDisplay(display);
}

// The state letter of /proc/PID/stat: 'T' for a stopped process.
char process_state(pid_t pid) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  const auto name_end = stat.rfind(')');
  return name_end == std::string::npos || name_end + 2 >= stat.size() ? '?' : stat[name_end + 2];
}

// Whether the process keeps SIGTERM from ending it: blocked or caught.
bool holds_exit_signals(pid_t pid) {
  std::istringstream status(read_text("/proc/" + std::to_string(pid) + "/status"));
  unsigned long long held = 0;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("SigBlk:") || line.starts_with("SigCgt:")) held |= std::stoull(line.substr(7), nullptr, 16);
  }
  return (held >> (SIGTERM - 1)) & 1;
}

// A signal to the whole process group within the first milliseconds, while
// the program's libraries still load and start: each ends the program
// through its exit work. The moments count from the start of the process;
// before it runs its first instructions nothing can keep a signal, so each
// row first waits for that. The process started holds the signals without
// loading the shell's libraries, which take the system's loader tens of
// milliseconds.
TEST(Program, ASignalInTheFirstMillisecondsEndsItCleanly) {
  using std::chrono::milliseconds;
  const std::pair<int, milliseconds> cases[] = {
      {SIGTERM, milliseconds(0)},  {SIGINT, milliseconds(2)},   {SIGHUP, milliseconds(5)},
      {SIGTERM, milliseconds(10)}, {SIGINT, milliseconds(15)},  {SIGHUP, milliseconds(20)},
      {SIGTERM, milliseconds(30)}, {SIGINT, milliseconds(45)},
  };
  for (const auto& [signal_number, after] : cases) {
    SCOPED_TRACE(::testing::Message() << "signal " << signal_number << " " << after.count() << " ms after the start");
    TempHome home;
    const auto log = home.path() / "program.log";
    const auto started = std::chrono::steady_clock::now();
    const pid_t program = start_program(log, {.own_group = true});
    ASSERT_GT(program, 0);
    std::this_thread::sleep_until(started + after);
    ASSERT_TRUE(eventually([&] { return holds_exit_signals(program); }));
    EXPECT_EQ(read_text("/proc/" + std::to_string(program) + "/maps").find("libgtk-3"), std::string::npos);
    ASSERT_EQ(::kill(-program, signal_number), 0);
    EXPECT_EQ(wait_for_exit(program), 0) << read_text(log);
  }
}

// `nohup quillora &`: SIGHUP, ignored from the start, stays ignored in the
// relay and the program; SIGTERM still ends it through its exit work.
TEST(Program, SighupIgnoredAtTheStartStaysIgnored) {
  TempHome home;
  Display* display = XOpenDisplay(nullptr);
  pid_t relay = -1;
  pid_t program = -1;
  ASSERT_NO_FATAL_FAILURE(
      start_shown(display, home.path() / "program.log", relay, program, {.own_group = true, .through = "/usr/bin/nohup"}));
  // As a closed terminal sends it, and to the program itself.
  ASSERT_EQ(::kill(-relay, SIGHUP), 0);
  ASSERT_EQ(::kill(program, SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  int status = 0;
  EXPECT_EQ(::waitpid(relay, &status, WNOHANG), 0) << "the relay still runs";
  EXPECT_NE(process_state(program), '?') << "the program still runs";
  ASSERT_EQ(::kill(-relay, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit(relay), 0) << read_text(home.path() / "program.log");
  XCloseDisplay(display);
}

// A terminal's Ctrl+Z stops its job, the relay, and with it the program's
// whole process group; `fg` continues both.
TEST(Program, CtrlZStopsTheRelayAndTheProgramTogether) {
  TempHome home;
  Display* display = XOpenDisplay(nullptr);
  pid_t relay = -1;
  pid_t program = -1;
  ASSERT_NO_FATAL_FAILURE(start_shown(display, home.path() / "program.log", relay, program, {.own_group = true}));

  ASSERT_EQ(::kill(-relay, SIGTSTP), 0);
  int status = 0;
  ASSERT_TRUE(eventually([&] { return ::waitpid(relay, &status, WUNTRACED | WNOHANG) == relay; }));
  EXPECT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGTSTP);
  EXPECT_TRUE(eventually([&] { return process_state(program) == 'T'; })) << "the program stops too";

  ASSERT_EQ(::kill(-relay, SIGCONT), 0);
  ASSERT_TRUE(eventually([&] { return ::waitpid(relay, &status, WCONTINUED | WNOHANG) == relay; }));
  EXPECT_TRUE(WIFCONTINUED(status));
  EXPECT_TRUE(eventually([&] { return process_state(program) != 'T'; })) << "the program goes on too";

  ASSERT_EQ(::kill(-relay, SIGINT), 0);
  EXPECT_EQ(wait_for_exit(relay), 0) << read_text(home.path() / "program.log");
  XCloseDisplay(display);
}

// The relay's marker, left in the environment of a start it did not make:
// what a user starts replaces it with its own and runs; the program started
// on its own refuses it with a line that says why, not ended in silence.
TEST(Program, AMarkerLeftInTheEnvironmentIsReplacedOrRefusedWithAMessage) {
  TempHome home;
  const std::string marker = "QUILLORA_OWN_PROCESS_GROUP=" + std::to_string(::getppid());
  Display* display = XOpenDisplay(nullptr);
  pid_t relay = -1;
  pid_t program = -1;
  ASSERT_NO_FATAL_FAILURE(
      start_shown(display, home.path() / "started.log", relay, program, {.environment = {marker}}));
  EXPECT_NE(read_text("/proc/" + std::to_string(program) + "/environ")
                .find(std::string("QUILLORA_OWN_PROCESS_GROUP=") + std::to_string(relay) + '\0'),
            std::string::npos);
  ASSERT_EQ(::kill(relay, SIGTERM), 0);
  EXPECT_EQ(wait_for_exit(relay), 0) << read_text(home.path() / "started.log");
  XCloseDisplay(display);

  const auto log = home.path() / "program.log";
  const pid_t itself = start_program(log, {.executable = QUILLORA_PROGRAM_ITSELF, .environment = {marker}});
  ASSERT_GT(itself, 0);
  EXPECT_EQ(wait_for_exit(itself), 1);
  EXPECT_EQ(read_text(log), "[Quillora] Quillora does not start: " + marker +
                                " in its environment does not name the process that started it (left over from an "
                                "earlier run, or that process has ended). Unset it and start Quillora again.\n");
}

}  // namespace
}  // namespace quillora::testing
