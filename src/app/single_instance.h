// One running program per data folder. The first start holds a lock on a
// file in the data folder and listens on an abstract socket whose name it
// draws at random and records in that file; a later start, from any display,
// reads the name there, asks it to show its main window and ends.
//
// The socket is abstract rather than a file: a socket file's path is limited
// to 107 bytes, which a long home folder passes, while the abstract name is
// short whatever the path, and leaves no file behind. Other users can list
// abstract names but cannot know one before it is taken, so none can take the
// program's first; each side checks that the other is the same user. The
// lock alone decides which program runs.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/clock.h"
#include "runtime/runtime.h"

namespace quillora {

// Later starts the running program talks with at once; one more is told it
// is busy.
inline constexpr std::size_t kMaxWaitingStarts = 16;

// The running program's side: holds the lock until it is destroyed (or the
// process ends, or is replaced by a restart).
class InstanceGuard {
 public:
  struct State;
  explicit InstanceGuard(std::shared_ptr<State> state);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Answers later starts on a thread of the runtime, each without waiting
  // for another, calling `show_main` for each that asks.
  std::expected<void, std::string> serve(Runtime& runtime, std::function<void()> show_main);

 private:
  std::shared_ptr<State> state_;
};

// The running program has been asked to show its main window, on its own
// display `display` (as it was given, ":0" say).
struct AnsweredByRunningInstance {
  std::string display;
};
// The running program answered that it talks with too many later starts.
struct RunningInstanceBusy {};
// A program holds the data folder but did not answer in time (it is stopped
// or hangs). `display` is its display when it recorded one.
struct RunningInstanceSilent {
  std::string display;
};

// A build from before the data folder moved runs on it.
struct EarlierBuildRunning {};

using InstanceClaim = std::variant<std::unique_ptr<InstanceGuard>, AnsweredByRunningInstance, RunningInstanceBusy,
                                   RunningInstanceSilent, EarlierBuildRunning>;

struct InstanceOptions {
  // The longest a later start waits for the running one: to be let in and
  // then for its answer.
  std::chrono::milliseconds patience = std::chrono::seconds(5);
};

// Claims the data folder `folder` for a program on `display` (an X11 display
// name). The error says why it could not be made sure of (the folder or the
// lock cannot be made, the socket cannot be listened on): the caller must not
// run then.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& folder,
                                                                std::string_view display, Clock& clock,
                                                                InstanceOptions options = {});

// What tells displays apart: the screen number and a local host name are
// left out (":0.0" and "unix:0" give "0", "host:10" gives "host-10").
std::string display_key(std::string_view display);

}  // namespace quillora
