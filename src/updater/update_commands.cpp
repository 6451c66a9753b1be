/*
 * Connects the updater service to the application. A check, run by the background task or by
 * another caller, stores what it found in the host's PendingUpdate and announces it; a later
 * install takes it from there, downloads it and restarts the program. The mutex in PendingUpdate
 * guards that hand-over.
 */
#include "updater/update_commands.h"

#include "updater/download_progress.h"

namespace quillora {

Json to_json(const UpdateInfo& info) {
  Json json = Json::object();
  json["version"] = info.version;
  json["current_version"] = info.current_version;
  // The key stays present with a null value when there are no notes.
  json["notes"] = info.notes ? Json(*info.notes) : Json(nullptr);
  return json;
}

void PendingUpdate::replace(std::optional<Update> update) {
  std::lock_guard lock(mutex_);
  update_ = std::move(update);
}

std::optional<Update> PendingUpdate::take() {
  std::lock_guard lock(mutex_);
  // The exchange empties the slot under the same lock, so of two simultaneous installs only one
  // gets the update.
  return std::exchange(update_, std::nullopt);
}

std::expected<std::optional<UpdateInfo>, std::string> check_and_announce_update(UpdateHost& host) {
  const auto updater = host.updater();
  if (!updater) return std::unexpected(updater.error());
  auto found = updater->check();
  if (!found) return std::unexpected(found.error());

  std::optional<UpdateInfo> info;
  // Copied before the move below takes the update's strings away.
  if (*found) info = UpdateInfo{(*found)->version, (*found)->current_version, (*found)->notes};
  // Stored before the announcement, so an install started in response to the event finds it. A
  // successful check with nothing newer clears an earlier pending update.
  host.pending_update().replace(std::move(*found));
  if (info) host.emit_to_all("update-available", to_json(*info));
  return info;
}

std::expected<void, std::string> install_update(UpdateHost& host) {
  const auto update = host.pending_update().take();
  if (!update) return std::unexpected("ไม่พบอัปเดตที่รอติดตั้ง");

  const auto updater = host.updater();
  if (!updater) return std::unexpected("อัปเดตไม่สำเร็จ: " + updater.error());
  DownloadProgress progress;
  const auto installed = updater->download_and_install(
      *update,
      [&](std::uint64_t piece_bytes, std::optional<std::uint64_t> total_bytes) {
        // add_piece gives a value only for some pieces, and only those are emitted.
        if (const auto percent = progress.add_piece(piece_bytes, total_bytes)) {
          host.emit_to_all("update-progress", Json(*percent));
        }
      },
      [] {});
  if (!installed) return std::unexpected("อัปเดตไม่สำเร็จ: " + installed.error());
  host.restart();
  return {};
}

namespace {

void schedule_check(Runtime& runtime, UpdateHost& host, UpdateCheckTiming timing, Duration delay) {
  runtime.spawn_after(delay, [&runtime, &host, timing] {
    (void)check_and_announce_update(host);
    // Queued after the check returns, whatever its result, so the checks of one chain never
    // overlap and a failure does not end it.
    schedule_check(runtime, host, timing, timing.between_checks);
  });
}

}  // namespace

void start_updater_check_task(Runtime& runtime, UpdateHost& host, UpdateCheckTiming timing) {
  schedule_check(runtime, host, timing, timing.first_check);
}

}  // namespace quillora
