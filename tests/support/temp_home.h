// Points HOME at a fresh temporary folder for the life of the object, with
// no XDG_DATA_HOME, so that the data folder lies under it.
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
  // $HOME/.local/share/com.dunmarrow.app (not created).
  std::filesystem::path data_folder() const;
  // $HOME/Library/Application Support/com.dunmarrow.app, where earlier builds
  // kept their data (not created).
  std::filesystem::path earlier_data_folder() const;

 private:
  std::filesystem::path path_;
  ScopedEnvironmentVariable home_;
  ScopedEnvironmentVariable data_home_{"XDG_DATA_HOME", nullptr};
};

// Unsets HOME and XDG_DATA_HOME for the life of the object.
class NoHome {
 public:
  NoHome() = default;

 private:
  ScopedEnvironmentVariable home_{"HOME", nullptr};
  ScopedEnvironmentVariable data_home_{"XDG_DATA_HOME", nullptr};
};

}  // namespace quillora::testing
