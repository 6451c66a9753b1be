// Sets PATH, or unsets it for none, for the life of the object.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quillora::testing {

class ScopedPath {
 public:
  explicit ScopedPath(const std::optional<std::string>& value) {
    if (const char* old = std::getenv("PATH")) previous_ = old;
    set(value);
  }
  ~ScopedPath() { set(previous_); }
  ScopedPath(const ScopedPath&) = delete;
  ScopedPath& operator=(const ScopedPath&) = delete;

 private:
  static void set(const std::optional<std::string>& value) {
    if (value) {
      ::setenv("PATH", value->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }
  std::optional<std::string> previous_;
};

}  // namespace quillora::testing
