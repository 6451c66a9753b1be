/*
 * Sums piece sizes across calls and turns the sum into a percentage, so each download needs an
 * object of its own.
 */
#include "updater/download_progress.h"

#include <algorithm>

namespace quillora {

std::optional<std::uint64_t> DownloadProgress::add_piece(std::uint64_t piece_bytes,
                                                         std::optional<std::uint64_t> total_bytes) {
  received_ += piece_bytes;
  if (!total_bytes || *total_bytes == 0) return std::nullopt;
  // Division rounds down: 455 of 1000 bytes give 45.
  return std::min<std::uint64_t>(received_ * 100 / *total_bytes, 100);
}

}  // namespace quillora
