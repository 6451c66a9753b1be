#include "base/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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

// Where the desktop keeps user data.
std::optional<std::filesystem::path> desktop_data_folder() {
  // A relative XDG_DATA_HOME is invalid and to be ignored.
  const char* data_home = std::getenv("XDG_DATA_HOME");
  if (data_home != nullptr && *data_home == '/') return std::filesystem::path(data_home) / kDataFolderName;
  const auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / ".local" / "share" / kDataFolderName;
}

// Whether the process whose id is written in `digits` has ended: only then is
// what it left half done free to remove.
bool process_has_ended(std::string_view digits) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (digits.empty() || !std::ranges::all_of(digits, is_digit)) return false;
  long long pid = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A data folder on its way in or out, "<folder>.moving-<pid>": a copy being
// made beside the new place, or the old folder being removed once the copy
// is in place. Never the only whole copy of the data.
constexpr std::string_view kMovingMark = ".moving-";

std::filesystem::path moving_name(const std::filesystem::path& folder) {
  return folder.string() + std::string(kMovingMark) + std::to_string(::getpid());
}

// What a move cut short (the process was killed) left in `parent`. They may
// hold a copy of the Gemini key, so they do not stay. True when one went.
bool remove_unfinished_moves(const std::filesystem::path& parent) {
  bool removed_one = false;
  const std::string prefix = std::string(kDataFolderName) + std::string(kMovingMark);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(prefix) || !process_has_ended(std::string_view(name).substr(prefix.size()))) continue;
    std::error_code removed;
    std::filesystem::remove_all(entry.path(), removed);
    removed_one = removed_one || !removed;
    const std::string what = entry.path().string() + ", left by a move of the data folder that was cut short";
    log_line(removed ? "Could not remove " + what + ": " + removed.message() : "Removed " + what);
  }
  return removed_one;
}

// "Application Support" and "Library", when the move of the folder in them
// left them empty; a folder with anything in it stays.
void remove_emptied_parents(const std::filesystem::path& moved_folder) {
  if (::rmdir(moved_folder.parent_path().c_str()) == 0) ::rmdir(moved_folder.parent_path().parent_path().c_str());
}

// Copies the folder's content into `to`, which exists. A socket is left out:
// it is only a meeting point of a program that has ended (no program runs on
// the folder while it moves). Anything else but a folder, a file or a link
// (a pipe, a device) cannot be copied, and fails the copy.
std::expected<void, std::string> copy_content(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    const fs::path target = to / fs::relative(it->path(), from, error);
    if (error) break;
    switch (it->symlink_status(error).type()) {
      case fs::file_type::directory:
        fs::create_directory(target, it->path(), error);
        break;
      case fs::file_type::symlink:
        fs::copy_symlink(it->path(), target, error);
        break;
      case fs::file_type::regular:
        fs::copy_file(it->path(), target, error);
        break;
      case fs::file_type::socket:
        break;
      default:
        if (!error) return std::unexpected(it->path().string() + " is neither a folder, a file nor a link");
    }
  }
  if (error) return std::unexpected(error.message());
  return {};
}

// Across file systems a rename cannot move the folder: it is copied beside
// its new place first and renamed there, so the new folder appears whole or
// not at all; only then does the old one go.
std::expected<void, std::string> copy_folder_over(const std::filesystem::path& from, const std::filesystem::path& to,
                                                  const DataFolderMoveOptions& options) {
  namespace fs = std::filesystem;
  const fs::path partial = moving_name(to);
  std::error_code ignored;
  fs::remove_all(partial, ignored);
  std::expected<void, std::string> copied;
  if (::mkdir(partial.c_str(), 0700) != 0) copied = std::unexpected(system_error_text(errno));
  if (copied) copied = copy_content(from, partial);
  if (copied) {
    // On disk before the old folder goes.
    const FileDescriptor written(::open(partial.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (written.get() < 0 || ::syncfs(written.get()) != 0) copied = std::unexpected(system_error_text(errno));
  }
  if (copied) {
    const int failed = options.rename(partial, to);
    if (failed != 0) copied = std::unexpected(system_error_text(failed));
  }
  if (!copied) {
    fs::remove_all(partial, ignored);
    return copied;
  }
  // Renamed away first, so that a removal cut short leaves a name the next
  // start clears, not a half-emptied folder beside the new one.
  const fs::path retired = moving_name(from);
  std::error_code error;
  if (const int failed = options.rename(from, retired); failed != 0) {
    error = std::error_code(failed, std::generic_category());
  } else {
    fs::remove_all(retired, error);
  }
  if (error) log_line("Could not remove the old data folder " + from.string() + ": " + error.message());
  return {};
}

// The move itself, once no program runs on the folder.
std::expected<void, std::string> move_folder(const std::filesystem::path& from, const std::filesystem::path& to,
                                             const DataFolderMoveOptions& options) {
  namespace fs = std::filesystem;
  std::error_code error;
  if (fs::is_symlink(from, error)) {
    // The user keeps the data elsewhere on purpose: it stays there, and the
    // new place leads to it. Moving the link as it is would leave a relative
    // one dangling.
    const fs::path target = fs::canonical(from, error);
    if (!error) fs::create_directory_symlink(target, to, error);
    if (!error) fs::remove(from, error);
    if (error) return std::unexpected(error.message());
    return {};
  }
  const int failed = options.rename(from, to);
  if (failed == 0) return {};
  if (failed == EXDEV) return copy_folder_over(from, to, options);
  return std::unexpected(system_error_text(failed));
}

}  // namespace

std::optional<std::filesystem::path> data_folder() {
  namespace fs = std::filesystem;
  auto place = desktop_data_folder();
  if (!place) return std::nullopt;
  std::error_code error;
  if (fs::symlink_status(*place, error).type() == fs::file_type::not_found) {
    if (auto earlier = earlier_data_folder(); earlier && fs::is_directory(*earlier, error)) return earlier;
  }
  return place;
}

void move_earlier_data_folder(const DataFolderMoveOptions& options) {
  namespace fs = std::filesystem;
  const auto from = earlier_data_folder();
  const auto to = desktop_data_folder();
  if (!from || !to) return;
  remove_unfinished_moves(to->parent_path());
  if (remove_unfinished_moves(from->parent_path())) remove_emptied_parents(*from);
  std::error_code error;
  // A link is followed: a dangling one leads to nothing to move.
  if (!fs::is_directory(*from, error)) return;
  // Anything at the new place, or a place that cannot be looked at, stays.
  if (fs::symlink_status(*to, error).type() != fs::file_type::not_found) return;
  const auto not_moved = [&](const std::string& why) {
    log_line("Could not move the data folder from " + from->string() + " to " + to->string() + ": " + why +
             "; the data folder stays at " + from->string() + ", and the next start tries again");
  };
  const auto in_use = [&](std::string_view who) {
    log_line(std::string(who) + " runs on the data folder " + from->string() +
             ": it stays there, and a later start moves it to " + to->string());
  };
  // Held until the move is done: no program starts on the folder meanwhile.
  auto lock = open_instance_lock(*from);
  if (!lock) return not_moved(lock.error());
  if (::flock(lock->get(), LOCK_EX | LOCK_NB) != 0) {
    return errno == EWOULDBLOCK ? in_use("Quillora") : not_moved(system_error_text(errno));
  }
  const auto earlier_build = earlier_build_runs_on(*from);
  if (!earlier_build) return not_moved(earlier_build.error());
  if (*earlier_build) return in_use("An earlier build of Quillora");
  if (auto made = create_private_folder(to->parent_path()); !made) return not_moved(made.error());
  if (auto moved = move_folder(*from, *to, options); !moved) return not_moved(moved.error());
  log_line("Moved the data folder from " + from->string() + " to " + to->string());
  remove_emptied_parents(*from);
}

std::expected<FileDescriptor, std::string> open_instance_lock(const std::filesystem::path& folder) {
  const std::filesystem::path path = folder / kInstanceLockFile;
  // Never through a link, and never blocking on a pipe put there.
  FileDescriptor lock(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
  if (lock.get() < 0) {
    if (errno == ELOOP) {
      return std::unexpected(path.string() + " is a symbolic link, which Quillora does not follow: remove it");
    }
    return std::unexpected("cannot open " + path.string() + ": " + system_error_text(errno));
  }
  struct stat status{};
  if (::fstat(lock.get(), &status) != 0) {
    return std::unexpected("cannot look at " + path.string() + ": " + system_error_text(errno));
  }
  if (!S_ISREG(status.st_mode)) return std::unexpected(path.string() + " is not a regular file: remove it");
  if (status.st_uid != ::geteuid()) {
    return std::unexpected(path.string() + " belongs to another user: remove it");
  }
  return lock;
}

std::expected<bool, std::string> earlier_build_runs_on(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("instance-") || !name.ends_with(".lock")) continue;
    const FileDescriptor lock(::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (lock.get() < 0) {
      if (errno == ENOENT) continue;
      return std::unexpected("cannot open " + entry.path().string() + ": " + system_error_text(errno));
    }
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) continue;
    if (errno == EWOULDBLOCK) return true;
    return std::unexpected("cannot lock " + entry.path().string() + ": " + system_error_text(errno));
  }
  if (error) return std::unexpected("cannot read " + folder.string() + ": " + error.message());
  return false;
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
    if (!std::ranges::all_of(rest.substr(dash + 1), is_digit)) continue;
    // A live process may be writing it; only a dead one's file is left over.
    if (!process_has_ended(rest.substr(0, dash))) continue;
    std::error_code ignored;
    std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace quillora
