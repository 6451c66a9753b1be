// Captures diagnostic lines for the life of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/diag.h"

namespace quillora::testing {

class DiagCapture {
 public:
  DiagCapture() {
    previous_ = set_diag_sink([this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    });
  }
  ~DiagCapture() { set_diag_sink(std::move(previous_)); }
  DiagCapture(const DiagCapture&) = delete;
  DiagCapture& operator=(const DiagCapture&) = delete;

  // Whole lines, "[Quillora] " prefix and final line break included.
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  DiagSink previous_;
};

}  // namespace quillora::testing
