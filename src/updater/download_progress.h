// Whole-number percentages of a download, reported once per received piece.
#pragma once

#include <cstdint>
#include <optional>

namespace quillora {

class DownloadProgress {
 public:
  // Adds a piece of `piece_bytes`; gives min(received × 100 ÷ total, 100),
  // or none when the total is unknown or 0.
  std::optional<std::uint64_t> add_piece(std::uint64_t piece_bytes, std::optional<std::uint64_t> total_bytes);

 private:
  std::uint64_t received_ = 0;
};

}  // namespace quillora
