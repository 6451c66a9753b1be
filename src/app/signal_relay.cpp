#include "app/signal_relay.h"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace quillora {
namespace {

volatile pid_t relayed_program = -1;

void pass_on(int signal_number) {
  const int saved = errno;
  if (relayed_program > 0) ::kill(relayed_program, signal_number);
  errno = saved;
}

}  // namespace

sigset_t exit_signal_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kExitSignals) sigaddset(&set, signal_number);
  return set;
}

int relay_exit_signals_to(pid_t program) {
  relayed_program = program;
  struct sigaction action{};
  action.sa_handler = &pass_on;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kExitSignals) ::sigaction(signal_number, &action, nullptr);
  const sigset_t relayed = exit_signal_set();
  ::pthread_sigmask(SIG_UNBLOCK, &relayed, nullptr);
  int status = 0;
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
  return 128 + signal_number;
}

}  // namespace quillora
