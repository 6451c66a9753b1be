#include "support/temp_home.h"

#include <cstdlib>
#include <stdexcept>

namespace quillora::testing {
namespace {

std::optional<std::string> current_home() {
  const char* home = std::getenv("HOME");
  return home ? std::optional<std::string>(home) : std::nullopt;
}

void restore_home(const std::optional<std::string>& previous) {
  if (previous) {
    ::setenv("HOME", previous->c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

}  // namespace

TempHome::TempHome() : previous_(current_home()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillora-home-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::setenv("HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  restore_home(previous_);
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempHome::data_folder() const {
  return path_ / "Library" / "Application Support" / "com.dunmarrow.app";
}

NoHome::NoHome() : previous_(current_home()) { ::unsetenv("HOME"); }
NoHome::~NoHome() { restore_home(previous_); }

}  // namespace quillora::testing
