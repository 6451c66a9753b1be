// The program's logic around the updater service: the update the last check
// found, its announcement to the web UI, the background check, and the
// install with progress followed by a restart.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "runtime/runtime.h"
#include "updater/updater.h"

namespace quillora {

// The announcement of a newer release: {"version", "current_version", "notes"}.
struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
};

Json to_json(const UpdateInfo& info);

// The update the last successful check found. Held only for a swap or a take.
class PendingUpdate {
 public:
  void replace(std::optional<Update> update);
  std::optional<Update> take();

 private:
  std::mutex mutex_;
  std::optional<Update> update_;
};

// What the update logic needs of the application.
class UpdateHost {
 public:
  virtual ~UpdateHost() = default;
  // An updater built from the application's configuration.
  virtual std::expected<Updater, std::string> updater() = 0;
  virtual PendingUpdate& pending_update() = 0;
  // To every window; a failed emit is ignored.
  virtual void emit_to_all(std::string_view event, const Json& payload) = 0;
  // Ends the program through its exit handling and starts it again.
  virtual void restart() = 0;
};

struct UpdateCheckTiming {
  Duration first_check = std::chrono::seconds(20);
  // Counted from the end of each check.
  Duration between_checks = std::chrono::seconds(21'600);
};

// Checks, keeps the result as the pending update and, when a newer release
// was found, emits "update-available" with it. A failed check keeps the
// pending update as it was.
std::expected<std::optional<UpdateInfo>, std::string> check_and_announce_update(UpdateHost& host);

// Installs the pending update, emitting "update-progress" percentages while
// it downloads, and on success asks the host to restart. The pending update
// is gone either way.
std::expected<void, std::string> install_update(UpdateHost& host);

// The background check: first after `timing.first_check`, then again
// `timing.between_checks` after each check ends, for as long as `runtime`
// runs. Results and errors are dropped. `host` must outlive the runtime's
// tasks.
void start_updater_check_task(Runtime& runtime, UpdateHost& host, UpdateCheckTiming timing = {});

}  // namespace quillora
