/*
 * Decides whether a page may run a built-in operation, and builds the policy text for an asset.
 * The checks go from page origin to operation to window label, and the first to fail words the
 * refusal. Opening an address must also match one of the scope's patterns.
 */
#include "shell/grant.h"

#include <algorithm>

namespace quillora {

bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Greedy match with backtracking to the last star.
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    // The star is tested before the literal, so a '*' in the pattern is a wildcard even where the
    // text holds a '*' too.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // Lets the last star take one more character and retries what follows it. For "a*bc" on
      // "abbc", 'c' fails against the second 'b', the star takes the first 'b', and "bc" then
      // matches the rest.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

ShellResult check_grant(const PermissionGrant& grant, std::string_view label, std::string_view page_url,
                        std::string_view operation, const ParsedJson& args) {
  const std::string op(operation);
  // The origin ends in a slash, so a longer host that merely begins with "app" does not pass the
  // prefix test.
  if (!page_url.starts_with(kAppOrigin)) return std::unexpected(op + " is not allowed from this page");
  if (std::ranges::find(grant.operations, operation) == grant.operations.end()) {
    return std::unexpected(op + " is not allowed");
  }
  if (std::ranges::find(grant.windows, label) == grant.windows.end()) {
    return std::unexpected(op + " is not allowed on window " + std::string(label));
  }
  if (operation == "opener.open_url") {
    const auto url = args.is_object() ? args.find("url") : args.end();
    if (url == args.end() || !url->is_string()) return std::unexpected(op + " needs a url");
    const auto& text = url->get_ref<const std::string&>();
    // An empty scope matches nothing, so every address is then refused.
    const bool in_scope = std::ranges::any_of(grant.open_url_scope, [&](const std::string& pattern) {
      return matches_pattern(pattern, text);
    });
    if (!in_scope) return std::unexpected("opening " + text + " is not allowed");
  }
  return {};
}

std::string content_security_policy_for(std::string_view policy, const EmbeddedAsset& asset) {
  std::string text(policy);
  if (asset.script_digests.empty()) return text;
  text += "; script-src 'self'";
  for (const std::string_view digest : asset.script_digests) {
    text += ' ';
    text += digest;
  }
  return text;
}

}  // namespace quillora
