/*
 * Moves text through the system clipboard around synthesised Cmd+V and Cmd+C presses. One
 * process-wide mutex keeps a paste, a copy and a delayed restore from overlapping; the plain read
 * and the immediate restore take no lock. The change count ties the steps together: paste_text
 * returns it, the caller hands it to spawn_clipboard_restore, and the delayed task compares it.
 */
#include "typing/clipboard.h"

#include <mutex>

#include "typing/key_synthesis.h"

namespace quillora {
namespace {

std::mutex& clipboard_work() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

SavedClipboard read_clipboard_text(Desktop& desktop) {
  auto text = desktop.clipboard_text();
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::expected<std::optional<std::int64_t>, std::string> paste_text(Desktop& desktop, Clock& clock,
                                                                   std::string_view text) {
  std::lock_guard lock(clipboard_work());
  if (auto written = desktop.set_clipboard_text(text); !written) {
    return std::unexpected("เขียน Clipboard ไม่สำเร็จ: " + written.error());
  }
  // Counted after the write, so the paste's own change is included: with 7 here, 7 at restore time
  // restores and 8 leaves the clipboard alone.
  const std::optional<std::int64_t> count = desktop.clipboard_change_count();
  if (auto pasted = tap_key(desktop, clock, keys::kV, kFlagCommand); !pasted) return std::unexpected(pasted.error());
  return count;
}

// Takes no lock, because clipboard_restore_task calls it while holding the non-recursive mutex.
void restore_clipboard(Desktop& desktop, const SavedClipboard& saved) {
  if (saved) (void)desktop.set_clipboard_text(*saved);
}

void clipboard_restore_task(Desktop& desktop, const SavedClipboard& saved, std::optional<std::int64_t> pasted_count) {
  std::lock_guard lock(clipboard_work());
  const std::optional<std::int64_t> now = desktop.clipboard_change_count();
  if (now && pasted_count && *now != *pasted_count) return;
  restore_clipboard(desktop, saved);
}

void spawn_clipboard_restore(Desktop& desktop, Runtime& runtime, SavedClipboard saved,
                             std::optional<std::int64_t> pasted_count) {
  runtime.spawn_after(kClipboardRestoreDelay, [&desktop, saved = std::move(saved), pasted_count] {
    clipboard_restore_task(desktop, saved, pasted_count);
  });
}

std::expected<std::optional<std::string>, std::string> copy_selection(Desktop& desktop, Clock& clock) {
  std::lock_guard lock(clipboard_work());
  // Read before Cmd+C; read afterwards, a quick copy would already be counted and the loop would
  // time out.
  const std::optional<std::int64_t> before = desktop.clipboard_change_count();
  if (auto copied = tap_key(desktop, clock, keys::kC, kFlagCommand); !copied) return std::unexpected(copied.error());
  if (before) {
    const TimePoint deadline = clock.now() + kCopyWait;
    for (;;) {
      const std::optional<std::int64_t> count = desktop.clipboard_change_count();
      if (count && *count != *before) break;
      if (clock.now() >= deadline) return std::nullopt;
      clock.sleep_for(kCopyPoll);
    }
  } else {
    clock.sleep_for(kCopyBlindWait);
  }
  auto text = desktop.clipboard_text();
  if (!text || text->empty()) return std::nullopt;
  return std::move(*text);
}

}  // namespace quillora
