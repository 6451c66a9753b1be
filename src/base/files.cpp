#include "base/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/diag.h"

namespace quillora {

namespace {

constexpr std::string_view kDataFolderName = "com.dunmarrow.app";

std::optional<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home);
}

std::optional<std::filesystem::path> earlier_data_folder() {
  const auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / "Library" / "Application Support" / kDataFolderName;
}

// Across file systems a rename cannot move the folder: it is copied beside
// its new place first and renamed there, so the new folder appears whole or
// not at all; only then is the old one removed.
std::expected<void, std::string> copy_folder_over(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  const fs::path partial = to.string() + ".moving-" + std::to_string(::getpid());
  std::error_code error;
  fs::remove_all(partial, error);
  fs::copy(from, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
  if (!error && ::rename(partial.c_str(), to.c_str()) != 0) error = std::error_code(errno, std::generic_category());
  if (error) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return std::unexpected(error.message());
  }
  fs::remove_all(from, error);
  if (error) log_line("Could not remove the old data folder " + from.string() + ": " + error.message());
  return {};
}

}  // namespace

std::optional<std::filesystem::path> data_folder() {
  // A relative XDG_DATA_HOME is invalid and to be ignored.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home == '/') return std::filesystem::path(data_home) / kDataFolderName;
  const auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kDataFolderName;
}

void move_earlier_data_folder() {
  namespace fs = std::filesystem;
  const auto from = earlier_data_folder();
  const auto to = data_folder();
  if (!from || !to) return;
  std::error_code error;
  if (!fs::is_directory(*from, error)) return;
  // Anything at the new place, or a place that cannot be looked at, stays.
  if (fs::symlink_status(*to, error).type() != fs::file_type::not_found) return;
  const std::string what = "the data folder from " + from->string() + " to " + to->string();
  if (auto made = create_private_folder(to->parent_path()); !made) {
    log_line("Could not move " + what + ": " + made.error());
    return;
  }
  std::expected<void, std::string> moved;
  if (::rename(from->c_str(), to->c_str()) != 0) {
    moved = errno == EXDEV ? copy_folder_over(*from, *to) : std::unexpected(system_error_text(errno));
  }
  log_line(moved ? "Moved " + what : "Could not move " + what + ": " + moved.error());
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

constexpr std::string_view kTemporaryMark = ".tmp-";

// A link to a regular file is written through; anything else at `path`
// (a link to a device, a dangling link) is replaced.
std::filesystem::path write_target(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_symlink(path, error)) return path;
  auto target = std::filesystem::canonical(path, error);
  if (error || !std::filesystem::is_regular_file(target, error)) return path;
  return target;
}

std::expected<void, std::string> logged(const std::filesystem::path& path, std::expected<void, std::string> written) {
  if (!written) log_line("Could not write " + path.string() + ": " + written.error());
  return written;
}

std::expected<void, std::string> write_and_rename(const std::filesystem::path& temp,
                                                  const std::filesystem::path& path,
                                                  std::string_view content, FileAccess access) {
  const mode_t mode = access == FileAccess::OwnerOnly ? 0600 : 0644;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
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
  const auto target = write_target(path);
  auto temp = target;
  temp += std::string(kTemporaryMark) + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
  return logged(path, write_and_rename(temp, target, content, access));
}

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(buffer).str();
}

std::optional<std::string> read_data_file(const std::filesystem::path& path, std::size_t max_bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) log_line("Ignoring " + path.string() + ": " + system_error_text(errno));
    return std::nullopt;
  }
  struct stat status{};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    log_line("Ignoring " + path.string() + ": not a regular file");
    return std::nullopt;
  }
  const std::string too_large = path.string() + " is larger than " + std::to_string(max_bytes) + " bytes and is not read";
  if (static_cast<std::uint64_t>(status.st_size) > max_bytes) {
    ::close(fd);
    reject_data_file(path, too_large);
    return std::nullopt;
  }
  // The file may grow while it is read, so the cap holds for the reading too.
  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (true) {
    if (filled == content.size()) {
      if (content.size() > max_bytes) break;
      content.resize(std::min(content.size() + 4096, max_bytes + 1));
    }
    const ssize_t n = ::read(fd, content.data() + filled, content.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error_number = errno;
      ::close(fd);
      log_line("Ignoring " + path.string() + ": " + system_error_text(error_number));
      return std::nullopt;
    }
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (filled > max_bytes) {
    reject_data_file(path, too_large);
    return std::nullopt;
  }
  content.resize(filled);
  return content;
}

void reject_data_file(const std::filesystem::path& path, std::string_view problem) {
  auto kept = path;
  kept += ".invalid";
  // A second name for the same file costs nothing whatever its size, and the
  // next save replaces only the first name. A link is followed, so the file
  // the user's link points to is the one kept.
  ::unlink(kept.c_str());
  std::string outcome = "the file is kept as " + kept.string();
  if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, kept.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    outcome = "the file could not be kept as " + kept.string() + ": " + system_error_text(errno);
  }
  log_line(std::string(problem) + "; " + outcome);
}

void remove_stale_temporary_files(const std::filesystem::path& folder, std::string_view file_name) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    const auto mark = name.rfind(kTemporaryMark);
    if (mark == std::string::npos || mark == 0) continue;
    if (!file_name.empty() && std::string_view(name).substr(0, mark) != file_name) continue;
    // "<pid>-<counter>", both decimal.
    const std::string_view rest = std::string_view(name).substr(mark + kTemporaryMark.size());
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) continue;
    const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!std::ranges::all_of(rest.substr(0, dash), is_digit) || !std::ranges::all_of(rest.substr(dash + 1), is_digit)) {
      continue;
    }
    long long pid = 0;
    std::from_chars(rest.data(), rest.data() + dash, pid);
    // A live process may be writing it; only a dead one's file is left over.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace quillora
