// The data folder and whole-file writes.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillora {

// $HOME/Library/Application Support/com.dunmarrow.app, or none when HOME is
// unset or empty. Read on each call, so tests can point HOME elsewhere.
std::optional<std::filesystem::path> data_folder();

// Creates the folder and its missing parents; a folder this creates is
// readable by the user only. The error is the system's text.
std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder);

enum class FileAccess { Default, OwnerOnly };

// Writes `content` to a temporary file beside `path` and renames it over
// `path`, so a failure midway leaves the old file intact. With OwnerOnly the
// temporary file has mode 0600 before any byte is written. The error is the
// system's text.
std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content,
                                                       FileAccess access = FileAccess::Default);

// The same through a temporary file of a fixed name, which is created or
// truncated; the caller makes sure no two writes use it at once.
std::expected<void, std::string> write_file_through(const std::filesystem::path& path,
                                                    const std::filesystem::path& temp,
                                                    std::string_view content,
                                                    FileAccess access = FileAccess::Default);

// The whole file, or none when it is missing or unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);

// The system's text for an errno value.
std::string system_error_text(int error_number);

}  // namespace quillora
