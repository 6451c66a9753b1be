// One running program per user and display. The first start holds a lock in
// the data folder, named by the display, and listens on a socket beside it;
// a later start on the same display asks it to show its main window and
// ends. Both files live in the private data folder, so only the user's own
// programs reach them.
#pragma once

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

// The running program's side: holds the lock until it is destroyed (or the
// process ends, or is replaced by a restart).
class InstanceGuard {
 public:
  struct State;
  explicit InstanceGuard(std::shared_ptr<State> state);
  ~InstanceGuard();
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;

  // Answers later starts on a thread of the runtime, calling `show_main`
  // for each; the later start ends once it has been called.
  std::expected<void, std::string> serve(Runtime& runtime, std::function<void()> show_main);

 private:
  std::shared_ptr<State> state_;
};

// The program already running on this display has been asked to show its
// main window.
struct AnsweredByRunningInstance {};
// A program holds the display but did not answer (it hangs).
struct RunningInstanceSilent {};

using InstanceClaim =
    std::variant<std::unique_ptr<InstanceGuard>, AnsweredByRunningInstance, RunningInstanceSilent>;

// Claims the display `display` (an X11 display name such as ":0" or
// "host:10.0") in `folder`. The error says why nothing could be checked:
// the folder or its files cannot be made.
std::expected<InstanceClaim, std::string> claim_single_instance(const std::filesystem::path& folder,
                                                                std::string_view display, Clock& clock);

// The part of the file names that tells displays apart: the screen number
// and a local host name are left out, other characters kept safe for a file
// name (":0.0" and "unix:0" give "0", "host:10" gives "host-10").
std::string display_key(std::string_view display);

}  // namespace quillora
