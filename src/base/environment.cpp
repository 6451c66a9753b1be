/*
 * Remembers a variable's value on construction and restores it on destruction.
 */
#include "base/environment.h"

#include <cstdlib>
#include <utility>

namespace quillora {

namespace {

void put(const std::string& name, const char* value) {
  if (value != nullptr) {
    ::setenv(name.c_str(), value, 1);
  } else {
    ::unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnvironmentVariable::ScopedEnvironmentVariable(std::string name, const char* value) : name_(std::move(name)) {
  // Copied before put changes the environment, which may invalidate the pointer. An empty value is
  // remembered as empty, not as unset.
  if (const char* old = std::getenv(name_.c_str())) previous_ = old;
  put(name_, value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable() { put(name_, previous_ ? previous_->c_str() : nullptr); }

}  // namespace quillora
