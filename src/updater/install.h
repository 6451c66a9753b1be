// Replaces the program's executable file with a verified package.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillora {

// Writes `content` to a new file beside `executable` with the executable's
// permission bits and renames it over the executable, so the program on disk
// is always either the old one or the whole new one. On failure nothing is
// left behind. The error is the system's text.
std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view content);

// Whether the process may write into the executable's folder, as
// replace_executable needs (access(2): a read-only file system stops root
// too). The error, in Thai for the user, names the folder and the reason.
std::expected<void, std::string> check_executable_folder_writable(const std::filesystem::path& executable);

}  // namespace quillora
