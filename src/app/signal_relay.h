// The relay between whatever started Quillora and the program itself, which
// runs in a process group of its own: the exit signals the starter's group
// receives go on to the program, and the relay ends the way the program did.
// Needs nothing but the C library, so that the small relay executable can
// hold none of the program's libraries.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace quillora {

// The exit signals: those a terminal, its closing or the session's end sends.
inline constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};
sigset_t exit_signal_set();

// Passes the exit signals on to `program` (they are expected blocked until
// now: none is lost) and waits for it. Answers its exit status; a program
// ended by a signal ends the caller by the same signal.
int relay_exit_signals_to(pid_t program);

}  // namespace quillora
