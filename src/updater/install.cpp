/*
 * Swaps the program file by staging the new content beside it and renaming that over the old name.
 * The folder check asks beforehand whether such a file can be created there.
 */
#include "updater/install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "base/files.h"
#include "base/text.h"

namespace quillora {

std::expected<void, std::string> replace_executable(const std::filesystem::path& executable,
                                                    std::string_view content) {
  struct stat current {};
  if (::stat(executable.c_str(), &current) != 0) return std::unexpected(system_error_text(errno));

  // Staged under a name of its own first: the package only becomes executable
  // once it is whole on disk, and only then takes the program's name.
  static std::atomic<unsigned> counter{0};
  // The same folder means the same file system, which rename needs. Process id and counter keep
  // simultaneous attempts from sharing a name.
  auto staged = executable;
  staged += ".update-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  if (auto written = write_file_atomically(staged, content, FileAccess::OwnerOnly); !written) return written;

  // Takes the error number by value, so it is saved before unlink can change errno.
  const auto fail = [&](int error_number) -> std::expected<void, std::string> {
    ::unlink(staged.c_str());
    return std::unexpected(system_error_text(error_number));
  };
  // The mask drops the file type and keeps the permission bits: 0100755 becomes 0755.
  if (::chmod(staged.c_str(), current.st_mode & 07777) != 0) return fail(errno);
  if (::rename(staged.c_str(), executable.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, std::string> check_executable_folder_writable(const std::filesystem::path& executable) {
  const auto folder = executable.parent_path();
  if (::access(folder.c_str(), W_OK) == 0) return {};
  return std::unexpected("เขียนลงโฟลเดอร์ของโปรแกรม " + sanitize_utf8(folder.string()) + " ไม่ได้ (" +
                         system_error_text(errno) +
                         ") จึงติดตั้งรุ่นใหม่ไม่ได้: ติดตั้ง Quillora ไว้ในโฟลเดอร์ที่คุณเขียนได้ เช่น ~/.local "
                         "แล้วอัปเดตอีกครั้ง");
}

}  // namespace quillora
