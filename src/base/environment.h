// Setting an environment variable for a while.
#pragma once

#include <optional>
#include <string>

namespace quillora {

// Sets `name` to `value` (unsets it for none) for the life of the object and
// then puts back what was there. The environment is the process's own: use it
// where no other thread reads it at the same time.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(std::string name, const char* value);
  ~ScopedEnvironmentVariable();
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace quillora
