/*
 * Runs a program in a process group of its own, forwards signals to it and ends as it ended. The
 * exit signals are blocked first, then the program is spawned, and only then does the relay
 * install handlers and unblock, so a signal arriving in between stays pending until it can be
 * forwarded. The handlers learn their target from one shared process id, and the dispositions
 * noted at the start decide which signals get a handler.
 */
#include "app/signal_relay.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

extern char** environ;

namespace quillora {
namespace {

// The handlers test for > 0 because kill() gives zero and negative ids other meanings, and
// negating -1 would address process 1.
volatile pid_t relayed_program = -1;

bool noted_at_start = false;
sigset_t mask_at_start;
sigset_t ignored_signals_at_start;

void pass_on(int signal_number) {
  // A handler can interrupt code about to read errno, such as the wait loop below, so the value is
  // put back.
  const int saved = errno;
  if (relayed_program > 0) ::kill(relayed_program, signal_number);
  errno = saved;
}

bool set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action{};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(signal_number, &action, nullptr) == 0;
}

// The program's process group stops (SIGSTOP: its processes take no part
// in the terminal's job control), then this process stops the way a
// terminal expects of its job.
void stop_together(int) {
  const int saved = errno;
  if (relayed_program > 0) ::kill(-relayed_program, SIGSTOP);
  // With the handler still set, the raised signal would run this function again instead of
  // stopping the process. SIGTSTP is blocked while its handler runs, so it stays pending until the
  // unblock below.
  set_handler(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::raise(SIGTSTP);
  sigset_t before;
  ::sigprocmask(SIG_UNBLOCK, &stop, &before);
  // Continued (or never stopped: the system drops a terminal's stop for a
  // group that no shell controls): so is the program.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  set_handler(SIGTSTP, &stop_together);
  if (relayed_program > 0) ::kill(-relayed_program, SIGCONT);
  errno = saved;
}

}  // namespace

sigset_t exit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kExitSignals) sigaddset(&set, signal_number);
  return set;
}

void hold_signals_from_the_start() {
  // A second pass would note the already blocked mask as the starting one.
  if (noted_at_start) return;
  noted_at_start = true;
  sigemptyset(&ignored_signals_at_start);
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGTSTP}) {
    struct sigaction current{};
    if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
      sigaddset(&ignored_signals_at_start, signal_number);
    }
  }
  const sigset_t exit_set = exit_signal_set();
  ::pthread_sigmask(SIG_BLOCK, &exit_set, &mask_at_start);
}

sigset_t signal_mask_at_start() { return mask_at_start; }

bool ignored_at_start(int signal_number) { return sigismember(&ignored_signals_at_start, signal_number) == 1; }

bool handle_exit_signals_not_ignored(void (*handler)(int)) {
  for (const int signal_number : kExitSignals) {
    if (!ignored_at_start(signal_number) && !set_handler(signal_number, handler)) return false;
  }
  return true;
}

pid_t start_in_own_process_group(const char* program, char* const argv[]) {
  std::size_t count = 0;
  while (environ[count] != nullptr) ++count;
  // Two extra slots, for the marker and the closing null that calloc supplies: 5 variables take 7
  // slots.
  char** environment = static_cast<char**>(std::calloc(count + 2, sizeof(char*)));
  if (environment == nullptr) return -ENOMEM;
  std::size_t kept = 0;
  const std::size_t name_length = std::strlen(kOwnGroupVariable);
  for (std::size_t i = 0; i < count; ++i) {
    // Only this relay's marker reaches the program.
    if (std::strncmp(environ[i], kOwnGroupVariable, name_length) == 0 && environ[i][name_length] == '=') continue;
    environment[kept++] = environ[i];
  }
  char marker[64];
  std::snprintf(marker, sizeof marker, "%s=%ld", kOwnGroupVariable, static_cast<long>(::getpid()));
  environment[kept] = marker;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own id its group id, which is why stop_together can address the
  // group as -relayed_program.
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t child = -1;
  const int failed = ::posix_spawn(&child, program, nullptr, &attributes, argv, environment);
  posix_spawnattr_destroy(&attributes);
  std::free(environment);
  return failed != 0 ? -failed : child;
}

int relay_exit_signals_to(pid_t program) {
  hold_signals_from_the_start();
  relayed_program = program;
  (void)handle_exit_signals_not_ignored(&pass_on);
  if (!ignored_at_start(SIGTSTP)) set_handler(SIGTSTP, &stop_together);
  sigset_t relayed = exit_signal_set();
  sigaddset(&relayed, SIGTSTP);
  ::pthread_sigmask(SIG_UNBLOCK, &relayed, nullptr);
  int status = 0;
  // Without WUNTRACED a stopped program does not end the wait, so the status is either an exit or
  // a fatal signal.
  while (::waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) return 1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Ends the way the program did.
  const int signal_number = WTERMSIG(status);
  ::signal(signal_number, SIG_DFL);
  sigset_t ended;
  sigemptyset(&ended);
  sigaddset(&ended, signal_number);
  ::pthread_sigmask(SIG_UNBLOCK, &ended, nullptr);
  ::raise(signal_number);
  // Reached only if the raised signal did not end this process; SIGTERM (15) gives 143.
  return 128 + signal_number;
}

}  // namespace quillora
