// quillora-relay PROGRAM_PID: what the process that was started turns into
// once it has started the program in a process group of its own (see
// run_in_own_process_group), so that it waits holding none of the program's
// libraries.
#include <cstdlib>

#include "app/signal_relay.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const long program = std::strtol(argv[1], nullptr, 10);
  if (program <= 1) return 2;
  return quillora::relay_exit_signals_to(static_cast<pid_t>(program));
}
