// Points HOME at a fresh temporary folder for the life of the object.
#pragma once

#include <filesystem>

#include "base/environment.h"

namespace quillora::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // $HOME/Library/Application Support/com.dunmarrow.app (not created).
  std::filesystem::path data_folder() const;

 private:
  std::filesystem::path path_;
  ScopedEnvironmentVariable home_;
};

// Unsets HOME for the life of the object.
class NoHome {
 public:
  NoHome() = default;

 private:
  ScopedEnvironmentVariable home_{"HOME", nullptr};
};

}  // namespace quillora::testing
