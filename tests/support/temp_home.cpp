/*
 * Creates a uniquely named folder, builds the data paths from it and deletes it with all its
 * contents at the end.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <stdexcept>

namespace quillora::testing {
namespace {

std::filesystem::path make_temp_folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quillora-home-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so `pattern` then holds the real path.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

}  // namespace

TempHome::TempHome() : path_(make_temp_folder()), home_("HOME", path_.c_str()) {}

TempHome::~TempHome() {
  std::error_code ec;
  // A test may have taken away its own rights to the folder, which would stop the removal. Errors
  // go to `ec`, as a destructor must not throw.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempHome::data_folder() const { return path_ / ".local" / "share" / "com.dunmarrow.app"; }

std::filesystem::path TempHome::earlier_data_folder() const {
  return path_ / "Library" / "Application Support" / "com.dunmarrow.app";
}

}  // namespace quillora::testing
