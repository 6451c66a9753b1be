#include "app/exit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/signal_relay.h"
#include "base/diag.h"
#include "base/files.h"

extern char** environ;

namespace quillora {
namespace {

// Set in the program's process, and so in a restart of it, which is then
// already in its own process group: the relay's process id.
constexpr const char* kOwnGroupVariable = "QUILLORA_OWN_PROCESS_GROUP";

// The handler may only write to this pipe; the runtime's thread reads it.
int signal_pipe_read_end = -1;
int signal_pipe_write_end = -1;

// The thread that starts the program, with the exit signals blocked.
pid_t starting_thread = -1;

// A thread a library started before main (the JavaScript engine's) does not
// block the exit signals: one it takes goes to the starting thread, which
// holds it for the relay, also across the relay's exec.
void hand_to_starting_thread(int signal_number) {
  const int saved = errno;
  ::syscall(SYS_tgkill, ::getpid(), starting_thread, signal_number);
  errno = saved;
}

void on_exit_signal(int signal_number) {
  const int saved = errno;
  const char byte = static_cast<char>(signal_number);
  (void)!::write(signal_pipe_write_end, &byte, 1);
  errno = saved;
}

std::expected<void, std::string> handle_exit_signals(void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kExitSignals) {
    if (::sigaction(signal_number, &action, nullptr) != 0) {
      return std::unexpected("cannot handle signal " + std::to_string(signal_number) + ": " + system_error_text(errno));
    }
  }
  return {};
}

}  // namespace

std::optional<int> run_in_own_process_group(char** argv) {
  const sigset_t exit_set = exit_signal_set();
  if (const char* relay = std::getenv(kOwnGroupVariable)) {
    // The relay held them back until the handlers are here.
    if (auto caught = catch_exit_signals(); !caught) log_line(caught.error());
    // A relay that is killed outright passes nothing on: its end is the
    // program's exit signal.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const long relay_pid = std::strtol(relay, nullptr, 10);
    ::pthread_sigmask(SIG_UNBLOCK, &exit_set, nullptr);
    if (relay_pid > 1 && ::getppid() != relay_pid) ::raise(SIGTERM);
    return std::nullopt;
  }
  // Held back until each side has its handlers: none is lost or ends a
  // process meanwhile. The program is a new process of this executable, not
  // a fork: libraries may already run threads whose locks a fork would copy
  // held.
  sigset_t old_mask;
  ::pthread_sigmask(SIG_BLOCK, &exit_set, &old_mask);
  starting_thread = ::gettid();
  (void)handle_exit_signals(&hand_to_starting_thread);
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) environment.push_back(*variable);
  std::string marker = std::string(kOwnGroupVariable) + "=" + std::to_string(::getpid());
  environment.push_back(marker.data());
  environment.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = -1;
  // The file's own name, so the program's process bears it; the link itself
  // when the file is gone (replaced by an update meanwhile).
  std::error_code error;
  std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error || executable.ends_with(" (deleted)")) executable = "/proc/self/exe";
  const int failed = ::posix_spawn(&child, executable.c_str(), nullptr, &attributes, argv, environment.data());
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) {
    log_line("cannot start the program in a process group of its own: " + system_error_text(failed));
    if (auto caught = catch_exit_signals(); !caught) log_line(caught.error());
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return std::nullopt;
  }
  // The relay holds none of the program's libraries where its small
  // executable lies beside this one; the signals stay held back meanwhile.
  const std::string relay = (std::filesystem::path(executable).parent_path() / "quillora-relay").string();
  const std::string program = std::to_string(child);
  char* const relay_argv[] = {const_cast<char*>("quillora-relay"), const_cast<char*>(program.c_str()), nullptr};
  if (executable != "/proc/self/exe") ::execv(relay.c_str(), relay_argv);
  return relay_exit_signals_to(child);
}

std::expected<void, std::string> catch_exit_signals() {
  if (signal_pipe_write_end >= 0) return {};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected("cannot make a pipe: " + system_error_text(errno));
  // A full pipe already holds a request to quit.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  signal_pipe_read_end = ends[0];
  signal_pipe_write_end = ends[1];
  if (auto handled = handle_exit_signals(&on_exit_signal); !handled) {
    for (const int signal_number : kExitSignals) ::signal(signal_number, SIG_DFL);
    return handled;
  }
  return {};
}

std::expected<void, std::string> route_exit_signals(Runtime& runtime, const AppHandle& app) {
  if (auto caught = catch_exit_signals(); !caught) return caught;
  const int read_end = signal_pipe_read_end;
  auto started = runtime.start_detached_thread([app, read_end] {
    char byte = 0;
    for (;;) {
      const ssize_t got = ::read(read_end, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;
      app.with_app([](App& running) { running.quit(0); });
    }
  });
  if (!started) {
    for (const int signal_number : kExitSignals) ::signal(signal_number, SIG_DFL);
    return std::unexpected("cannot start the exit signals' thread: " + started.error());
  }
  return {};
}

}  // namespace quillora
