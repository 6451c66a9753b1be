// The relay between whatever started Quillora and the program itself, which
// runs in a process group of its own: the exit signals the starter's group
// receives go on to the program, a terminal's Ctrl+Z stops the program with
// the relay, and the relay ends the way the program did. Needs nothing but
// the C library, so that the small relay executable can hold none of the
// program's libraries.
#pragma once

#include <signal.h>
#include <sys/types.h>

namespace quillora {

// The exit signals: those a terminal, its closing or the session's end sends.
inline constexpr int kExitSignals[] = {SIGTERM, SIGINT, SIGHUP};
sigset_t exit_signal_set();

// Notes, once, the signal mask and which of the exit signals and SIGTSTP
// the process was started with ignored (as `nohup` starts it): those stay
// ignored in every process of the program. Then blocks the exit signals.
// Call before anything changes a disposition; later calls do nothing.
void hold_signals_from_the_start();
// The signal mask the process started with.
sigset_t signal_mask_at_start();
bool ignored_at_start(int signal_number);
// Sets `handler` for each exit signal the process was not started with
// ignored; false when the system refuses one (errno says why). With
// SIG_DFL: back to how the process started.
bool handle_exit_signals_not_ignored(void (*handler)(int));

// Set in the program's environment by the relay that started it (and so in
// a restart of it, which stays the relay's child): the relay's process id.
inline constexpr const char* kOwnGroupVariable = "QUILLORA_OWN_PROCESS_GROUP";

// Starts the executable `program` with `argv`, this environment and the
// marker, in a process group of its own, the signals blocked here held
// back in it too. The child's process id, or minus the system's error
// number.
pid_t start_in_own_process_group(const char* program, char* const argv[]);

// Passes the exit signals on to `program` (they are expected blocked until
// now: none is lost) and waits for it. Ctrl+Z (SIGTSTP) stops the
// program's whole process group, then the caller; once the caller is
// continued, so is that group. Answers the program's exit status; a program
// ended by a signal ends the caller by the same signal.
int relay_exit_signals_to(pid_t program);

}  // namespace quillora
