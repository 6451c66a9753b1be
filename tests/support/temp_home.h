// Points HOME at a fresh temporary folder for the life of the object.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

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
  std::optional<std::string> previous_;
};

// Unsets HOME for the life of the object.
class NoHome {
 public:
  NoHome();
  ~NoHome();
  NoHome(const NoHome&) = delete;
  NoHome& operator=(const NoHome&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace quillora::testing
