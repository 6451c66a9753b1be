/*
 * Builds the whole line first, then delivers it under one mutex, so lines from several threads do
 * not mix.
 */
#include "base/diag.h"

#include <unistd.h>

#include <mutex>
#include <utility>

namespace quillora {
namespace {

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

DiagSink& current_sink() {
  static DiagSink sink;
  return sink;
}

}  // namespace

void log_line(std::string_view message) {
  std::string line = "[Quillora] ";
  line += message;
  line += '\n';
  // Held while the sink runs: a sink that calls log_line or set_diag_sink would lock this
  // non-recursive mutex again.
  std::lock_guard lock(sink_mutex());
  if (current_sink()) {
    current_sink()(line);
    return;
  }
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

DiagSink set_diag_sink(DiagSink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current_sink(), std::move(sink));
}

}  // namespace quillora
