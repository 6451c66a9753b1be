// quillora: the process a user starts. Linked with the C library alone and
// statically, so it holds the exit signals from its first instructions: the
// program's own libraries take the system's loader tens of milliseconds to
// map, during which a signal would end any process. It starts the program
// (quillora-program, beside it) in a process group of its own and stays its
// relay.
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/signal_relay.h"

namespace {

constexpr char kProgramName[] = "quillora-program";

}  // namespace

int main(int, char** argv) {
  quillora::hold_signals_from_the_start();
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program);
  char* const slash = length > 0 && static_cast<std::size_t>(length) < sizeof program
                          ? static_cast<char*>(::memrchr(program, '/', static_cast<std::size_t>(length)))
                          : nullptr;
  if (slash == nullptr || (slash + 1 - program) + sizeof kProgramName > sizeof program) {
    std::fputs("[Quillora] cannot find the folder of the quillora executable\n", stderr);
    return 1;
  }
  std::memcpy(slash + 1, kProgramName, sizeof kProgramName);
  const pid_t child = quillora::start_in_own_process_group(program, argv);
  if (child < 0) {
    std::fprintf(stderr, "[Quillora] cannot start %s: %s\n", program, std::strerror(-child));
    return 1;
  }
  return quillora::relay_exit_signals_to(child);
}
