// Counts kept by the memory: unsigned 32-bit, stopping at the top, and
// written to its files as JSON integers.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "base/json.h"

namespace quillora {

inline constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

constexpr std::uint32_t saturating_increment(std::uint32_t count) {
  return count == kMaxCount ? count : count + 1;
}

// A JSON integer from 0 to 2^32 - 1; none for a negative, fractional or
// larger number and for any other type.
inline std::optional<std::uint32_t> json_count(const ParsedJson& value) {
  if (!value.is_number_unsigned()) return std::nullopt;
  const auto count = value.get<std::uint64_t>();
  if (count > kMaxCount) return std::nullopt;
  return static_cast<std::uint32_t>(count);
}

}  // namespace quillora
