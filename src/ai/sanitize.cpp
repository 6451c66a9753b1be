/*
 * Strips a model's answer down to the bare text in a fixed order: reasoning blocks, then a code
 * fence around the whole, then quotes. The order matters because a fence or quote is recognised
 * only at the very ends of what remains. After the first step the work is done on views into one
 * local string, which is copied on return.
 */
#include "ai/sanitize.h"

#include <algorithm>

#include "base/text.h"

namespace quillora {
namespace {

constexpr std::string_view kThinkOpen = "<think>";
constexpr std::string_view kThinkClose = "</think>";
constexpr std::string_view kFence = "```";

// Closed blocks are cut out; an unclosed one takes the rest of the text.
std::string remove_think_blocks(std::string s) {
  for (;;) {
    const std::size_t open = s.find(kThinkOpen);
    if (open == std::string::npos) return s;
    const std::size_t close = s.find(kThinkClose, open + kThinkOpen.size());
    if (close == std::string::npos) {
      s.erase(open);
      return s;
    }
    s.erase(open, close + kThinkClose.size() - open);
  }
}

bool is_fence_language_tag(std::string_view line) {
  // An empty line passes too, so a fence with no language loses its blank first line.
  return std::ranges::all_of(line, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string_view unwrap_code_fence(std::string_view s) {
  // The length check keeps the two fences from overlapping: "```" alone both starts and ends with
  // one, and the subtraction below would wrap around.
  if (s.size() < 2 * kFence.size() || !s.starts_with(kFence) || !s.ends_with(kFence)) return s;
  std::string_view inner = s.substr(kFence.size(), s.size() - 2 * kFence.size());
  if (const std::size_t newline = inner.find('\n'); newline != std::string_view::npos) {
    if (is_fence_language_tag(trim(inner.substr(0, newline)))) inner.remove_prefix(newline + 1);
  }
  return trim(inner);
}

bool wrapped_in(std::string_view s, char quote) {
  return s.size() >= 2 && s.front() == quote && s.back() == quote;
}

}  // namespace

std::string sanitize_ai_output(std::string_view answer, std::string_view input) {
  std::string s = remove_think_blocks(std::string(trim(answer)));
  std::string_view view = unwrap_code_fence(trim(s));
  const std::string_view typed = trim(input);
  // At most one pair of each kind goes, double quotes first.
  for (const char quote : {'"', '\''}) {
    const bool input_quoted = !typed.empty() && typed.front() == quote && typed.back() == quote;
    if (!input_quoted && wrapped_in(view, quote)) view = trim(view.substr(1, view.size() - 2));
  }
  return std::string(view);
}

}  // namespace quillora
