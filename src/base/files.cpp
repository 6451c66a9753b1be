#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace quillora {

std::optional<std::filesystem::path> data_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / "Library" / "Application Support" / "com.dunmarrow.app";
}

std::string system_error_text(int error_number) { return std::strerror(error_number); }

std::expected<void, std::string> create_private_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  if (std::filesystem::is_directory(folder, ec)) return {};
  const auto parent = folder.parent_path();
  if (!parent.empty() && parent != folder) {
    if (auto made = create_private_folder(parent); !made) return made;
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::unexpected(system_error_text(errno));
  }
  return {};
}

namespace {

// `create_flag` is O_EXCL for a temporary name of our own, O_TRUNC for a
// fixed one that an earlier failed write may have left behind.
std::expected<void, std::string> write_and_rename(const std::filesystem::path& temp,
                                                  const std::filesystem::path& path,
                                                  std::string_view content, FileAccess access,
                                                  int create_flag) {
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | create_flag | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  // The umask may have removed bits; owner-only must hold before content exists.
  if (access == FileAccess::OwnerOnly) ::fchmod(fd, 0600);

  const auto fail = [&](int error_number) -> std::expected<void, std::string> {
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(system_error_text(error_number));
  };
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    const int error_number = errno;
    ::unlink(temp.c_str());
    return std::unexpected(system_error_text(error_number));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int error_number = errno;
    ::unlink(temp.c_str());
    return std::unexpected(system_error_text(error_number));
  }
  return {};
}

}  // namespace

std::expected<void, std::string> write_file_atomically(const std::filesystem::path& path,
                                                       std::string_view content, FileAccess access) {
  static std::atomic<unsigned> counter{0};
  auto temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return write_and_rename(temp, path, content, access, O_EXCL);
}

std::expected<void, std::string> write_file_through(const std::filesystem::path& path,
                                                    const std::filesystem::path& temp,
                                                    std::string_view content, FileAccess access) {
  return write_and_rename(temp, path, content, access, O_TRUNC);
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buffer).str();
}

}  // namespace quillora
