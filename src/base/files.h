// The data folder and whole-file writes.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"

namespace quillora {

// Where the desktop keeps user data: $XDG_DATA_HOME/com.dunmarrow.app, or
// $HOME/.local/share/com.dunmarrow.app when XDG_DATA_HOME is unset or not
// absolute; none when neither names a folder. While nothing is there and the
// folder of earlier builds (below) is, that one stays in use: its data is
// never split between two folders. Read on each call, so tests can point HOME
// elsewhere.
std::optional<std::filesystem::path> data_folder();

struct DataFolderMoveOptions {
  // Renames a folder: 0 or the errno value. Tests make it fail.
  std::function<int(const std::filesystem::path& from, const std::filesystem::path& to)> rename =
      [](const std::filesystem::path& from, const std::filesystem::path& to) {
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      };
};

// Earlier builds kept their data in $HOME/Library/Application Support/
// com.dunmarrow.app. Moves that folder to the desktop's place when nothing is
// there yet, with one log line either way, and removes the parent folders the
// move emptied. A link at the old place becomes a link at the new place to
// the same folder. The folder is moved whole or not at all: while a program
// runs on it, or when it cannot be moved (a pipe in it cannot be copied to
// another file system), it stays the data folder and the next start tries
// again. First removes the copies that a move cut short left behind.
void move_earlier_data_folder(const DataFolderMoveOptions& options = {});

// The lock that the program running on a data folder holds.
inline constexpr std::string_view kInstanceLockFile = "instance.lock";

// Opens `folder`'s instance lock, creating it when missing, without following
// a link: anything but a regular file of the user's is refused, and the error
// says what is there and what to do.
std::expected<FileDescriptor, std::string> open_instance_lock(const std::filesystem::path& folder);

// Whether a build from before the data folder moved runs on `folder`: it
// holds one of its locks there, one per display ("instance-<display>.lock").
// The error names a lock that cannot be checked.
std::expected<bool, std::string> earlier_build_runs_on(const std::filesystem::path& folder);

// Creates the folder and its missing parents; a folder this creates is
// readable by the user only. The error is the system's text.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);

enum class FileAccess { Default, OwnerOnly };

// Writes `content` to a temporary file beside `path` and renames it over
// `path`, so a failure midway leaves the old file intact. The temporary name
// is new for each write (process id and a counter), so two writers, in one
// process or two, never write into one file. With OwnerOnly the
// temporary file has mode 0600 before any byte is written. A symbolic link to
// a regular file stays a link: the file it points to is written. A failure is
// logged in one line naming the file; the error is the system's text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content,
                                                       FileAccess access = FileAccess::Default);

// The whole file, or none when it is missing or unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Data files are small; a cap keeps a huge file from filling memory.
inline constexpr std::size_t kDataFileMaxBytes = 16 * 1024 * 1024;

// The whole data file, read only when it is a regular file of at most
// `max_bytes`. It is opened without blocking, so a pipe or a device in its
// place is refused at once. None when it is missing (silently) or refused or
// unreadable (with one line naming it); a regular file that is too large is
// also kept as `<name>.invalid`.
std::optional<std::string> read_data_file(const std::filesystem::path& path,
                                          std::size_t max_bytes = kDataFileMaxBytes);

// For a data file that failed to load, before anything replaces it: keeps it
// as `<name>.invalid` beside itself (replacing an older one) and logs one
// line, `problem` (which names the file) followed by where it was kept.
void reject_data_file(const std::filesystem::path& path, std::string_view problem);

// Removes the temporary files that write_file_atomically left in `folder`
// when its process died mid-write; with `file_name`, only those of that file.
void remove_stale_temporary_files(const std::filesystem::path& folder, std::string_view file_name = {});

// The system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace quillora
