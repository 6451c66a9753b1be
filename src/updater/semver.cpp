/*
 * Parses semantic versions strictly and puts them in precedence order. parse_semver cuts the text
 * into build metadata, pre-release and the three numbers, and any malformed piece makes the whole
 * result empty. The comparison depends on that strictness: it compares numeric identifiers by
 * length first, which is right only because the parser refuses leading zeros.
 */
#include "updater/semver.h"

#include <algorithm>
#include <charconv>

namespace quillora {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits only, no leading zero unless it is "0".
std::optional<std::uint64_t> parse_number(std::string_view s) {
  // An empty part fails in all_digits, so "1..2" is refused here as well as "01".
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number above 18446744073709551615 ends here as an out-of-range error instead of wrapping
  // round.
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return value;
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Gives at least one part, and keeps empty ones: "a..b" becomes "a", "" and "b", so that the
// callers can refuse them. The views point into `s`.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

// The flag is set for pre-release identifiers and clear for build metadata: "1.0.0-01" is refused
// while "1.0.0+01" is accepted.
bool valid_identifiers(const std::vector<std::string_view>& parts, bool numeric_without_leading_zero) {
  for (const auto part : parts) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_identifier_char)) return false;
    if (numeric_without_leading_zero && all_digits(part) && part.size() > 1 && part.front() == '0') return false;
  }
  return true;
}

std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool a_numeric = all_digits(a);
  const bool b_numeric = all_digits(b);
  if (a_numeric && b_numeric) {
    // Leading zeros are refused, so the longer number is the greater one.
    if (a.size() != b.size()) return a.size() <=> b.size();
    // With equal lengths, text order is numeric order. No conversion takes place, so identifiers
    // too long for 64 bits still compare correctly.
    return a.compare(b) <=> 0;
  }
  if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = major <=> other.major; c != 0) return c;
  if (auto c = minor <=> other.minor; c != 0) return c;
  if (auto c = patch <=> other.patch; c != 0) return c;
  // false sorts before true, so 1.0.0-rc.1 (not empty) is less than 1.0.0 (empty), and two plain
  // releases are equal.
  if (pre_release.empty() || other.pre_release.empty()) {
    return pre_release.empty() <=> other.pre_release.empty();
  }
  const std::size_t common = std::min(pre_release.size(), other.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (auto c = compare_identifier(pre_release[i], other.pre_release[i]); c != 0) return c;
  }
  // Reached when the shared identifiers are equal: "alpha" has 1 and "alpha.1" has 2, so "alpha"
  // sorts first.
  return pre_release.size() <=> other.pre_release.size();
}

std::optional<SemVer> parse_semver(std::string_view text) {
  std::string_view core = text;
  std::string_view build;
  // The build part must go first, since it may contain hyphens: in "1.0.0+a-b" the hyphen does not
  // start a pre-release.
  if (const auto plus = core.find('+'); plus != std::string_view::npos) {
    build = core.substr(plus + 1);
    core = core.substr(0, plus);
    if (!valid_identifiers(split_dots(build), false)) return std::nullopt;
  }
  std::string_view pre;
  bool has_pre = false;
  // Only the first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y".
  if (const auto dash = core.find('-'); dash != std::string_view::npos) {
    pre = core.substr(dash + 1);
    core = core.substr(0, dash);
    has_pre = true;
  }
  const auto numbers = split_dots(core);
  if (numbers.size() != 3) return std::nullopt;
  SemVer version;
  const auto major = parse_number(numbers[0]);
  const auto minor = parse_number(numbers[1]);
  const auto patch = parse_number(numbers[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  // `has_pre` tells "1.0.0-" from "1.0.0": the first has one empty identifier and is refused.
  if (has_pre) {
    const auto identifiers = split_dots(pre);
    if (!valid_identifiers(identifiers, true)) return std::nullopt;
    version.pre_release.assign(identifiers.begin(), identifiers.end());
  }
  return version;
}

}  // namespace quillora
