// Semantic versions (MAJOR.MINOR.PATCH[-pre-release][+build]) and their order,
// used to decide whether a published release is newer than the running one.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  // Dot-separated identifiers after "-"; empty for a release.
  std::vector<std::string> pre_release;

  // Precedence order: build metadata is ignored, a pre-release sorts before
  // its release, numeric identifiers compare as numbers and before
  // alphanumeric ones, a shorter identifier list sorts first.
  std::strong_ordering operator<=>(const SemVer& other) const;
  bool operator==(const SemVer& other) const { return (*this <=> other) == 0; }
};

// None unless the whole text is one valid semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

}  // namespace quillora
