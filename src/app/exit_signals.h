// SIGTERM, SIGINT and SIGHUP end the program the way the tray's "quit" does,
// so the exit work (the word counts' write among it) is done.
#pragma once

#include <expected>
#include <string>

namespace quillora {

class AppHandle;
class Runtime;

// From now on each of the three signals asks the application to quit with
// status 0, from a thread of the runtime; once the application has ended
// they do nothing. Once per process. The error: the thread or the signal
// handlers could not be set up (the signals then end the process at once).
std::expected<void, std::string> route_exit_signals(Runtime& runtime, const AppHandle& app);

}  // namespace quillora
