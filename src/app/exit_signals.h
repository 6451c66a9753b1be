// SIGTERM, SIGINT and SIGHUP end the program the way the tray's "quit" does,
// so the exit work (the word counts' write among it) is done, at whatever
// moment of start-up they come once the process runs code of its own. One
// the process was started with ignored (`nohup` ignores SIGHUP) stays
// ignored.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace quillora {

class AppHandle;
class Runtime;

// A terminal's Ctrl+C, its closing and the end of a session signal a whole
// process group. The process that was started stays a small relay in that
// group and passes each of the three signals on to the program, which runs
// in a child process in a process group of its own; the web processes that
// the program starts join that group, so a signal meant for the group never
// kills one of them midway through its start (which the web engine does not
// survive). A terminal's Ctrl+Z stops the relay and the program's group
// together. The program is this executable again, with `argv` (the
// process's own), and a marker in its environment naming the relay. Call
// first thing. In the relay: the program's exit status, once it has ended.
// In the program (and when no child can be made, in the process itself):
// none, and the three signals are caught from now on (catch_exit_signals).
// A marker that does not name this process's parent: 1, with a line that
// says so.
std::optional<int> run_in_own_process_group(char** argv);

// From now on each of the three signals is kept until route_exit_signals
// acts on it, so one that comes before the application exists ends it as
// soon as it does. Once per process; later calls do nothing.
std::expected<void, std::string> catch_exit_signals();

// From now on each of the three signals (also one caught before) asks the
// application to quit with status 0, from a thread of the runtime; once the
// application has ended they do nothing. Once per process. The error: the
// thread or the signal handlers could not be set up (the signals then end
// the process at once).
std::expected<void, std::string> route_exit_signals(Runtime& runtime, const AppHandle& app);

}  // namespace quillora
