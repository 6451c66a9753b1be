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

// The program with its standard error in `log`; with `own_group` in a
// process group of its own, as a terminal starts it.
pid_t start_program(const std::filesystem::path& log, bool own_group = false) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (own_group) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  char* argv[] = {const_cast<char*>(QUILLORA_PROGRAM), nullptr};
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, QUILLORA_PROGRAM, &actions, &attributes, argv, environ);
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

// What the close button does.
void ask_to_close(Display* display, ::Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  XFlush(display);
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
void start_shown(Display* display, const std::filesystem::path& log, pid_t& relay, pid_t& program) {
  ASSERT_NE(display, nullptr);
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  relay = start_program(log);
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
    const pid_t program = start_program(log, true);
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

}  // namespace
}  // namespace quillora::testing
