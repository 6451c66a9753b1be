// Text in and out of other applications through the clipboard: a paste
// writes the text and sends Cmd+V, a copy sends Cmd+C and reads what came.
// Both change the user's clipboard, so a flow saves its text first and puts
// it back afterwards, unless someone else wrote to the clipboard meanwhile.
//
// The order a flow follows: save (read_clipboard_text) before its first copy
// or paste; copy_selection as needed; paste_text; then, after a paste,
// spawn_clipboard_restore with the count the paste gave, or, when it stops
// without pasting, restore_clipboard at once.
//
// Clipboard work is serialised: a copy (from its count to its read), a paste
// (from its write to its Cmd+V) and a restore each run alone, so a pending
// restore can never put the user's old text on the clipboard between another
// flow's copy and its read, where it would be pasted into the document.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/desktop.h"
#include "runtime/runtime.h"

namespace quillora {

// A saved clipboard: its text, or none when it held none (only an image or
// files, or nothing) or could not be read.
using SavedClipboard = std::optional<std::string>;

// After a paste, how long the target has to read the clipboard before the
// saved text goes back.
inline constexpr std::chrono::milliseconds kClipboardRestoreDelay{220};
// How long a copy waits for the clipboard to change, polling this often.
inline constexpr std::chrono::milliseconds kCopyWait{250};
inline constexpr std::chrono::milliseconds kCopyPoll{8};
// Without a change count the copy waits this long and reads.
inline constexpr std::chrono::milliseconds kCopyBlindWait{140};

SavedClipboard read_clipboard_text(Desktop& desktop);

// Writes the text and sends Cmd+V; gives the change count noted between the
// two (none when the desktop cannot tell). The error is the user's text;
// after a failed Cmd+V the clipboard keeps the new text and the caller
// restores.
std::expected<std::optional<std::int64_t>, std::string> paste_text(Desktop& desktop, Clock& clock,
                                                                   std::string_view text);

// Writes the saved text back; nothing when none was saved. Never fails.
void restore_clipboard(Desktop& desktop, const SavedClipboard& saved);

// The delayed restore after a paste: writes the saved text back unless the
// clipboard changed since the paste (when either count is unknown, it does).
void clipboard_restore_task(Desktop& desktop, const SavedClipboard& saved, std::optional<std::int64_t> pasted_count);
// Runs clipboard_restore_task 220 ms from now; returns at once.
void spawn_clipboard_restore(Desktop& desktop, Runtime& runtime, SavedClipboard saved,
                             std::optional<std::int64_t> pasted_count);

// Sends Cmd+C and gives what it copied: none when the clipboard did not
// change within 250 ms or the copy is empty. Leaves the copy on the
// clipboard. The error is a key that could not be sent.
std::expected<std::optional<std::string>, std::string> copy_selection(Desktop& desktop, Clock& clock);

}  // namespace quillora
