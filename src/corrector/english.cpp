/*
 * Judges words and tokens by table lookups and by shape, without changing them. is_english_word
 * lower-cases a word and tries the acronym table, the two word lists and then the built-in words.
 * looks_english splits a text at white space and hands its tokens to token_looks_english, which
 * uses is_english_word for Latin letters and the Thai dictionary for shorter Thai. is_url_like
 * stands apart and goes by characters alone.
 */
#include "corrector/english.h"

#include <algorithm>
#include <array>
#include <utility>

#include "base/text.h"
#include "corrector/char_class.h"
#include "corrector/dictionary.h"
#include "corrector/word_lists.h"

namespace quillora {
namespace {

// Keys must be in lower case, since is_english_word looks them up after ascii_lower. Their order
// is free because acronym_casing scans the table from the start.
constexpr std::pair<std::string_view, std::string_view> kAcronyms[] = {
    {"pr", "PR"},     {"ui", "UI"},       {"ux", "UX"},       {"ai", "AI"},     {"qr", "QR"},
    {"os", "OS"},     {"ts", "TS"},       {"js", "JS"},       {"hr", "HR"},     {"it", "IT"},
    {"qa", "QA"},     {"ota", "OTA"},     {"otp", "OTP"},     {"api", "API"},   {"sql", "SQL"},
    {"url", "URL"},   {"pdf", "PDF"},     {"csv", "CSV"},     {"css", "CSS"},   {"cli", "CLI"},
    {"sdk", "SDK"},   {"ram", "RAM"},     {"cpu", "CPU"},     {"gpu", "GPU"},   {"vpn", "VPN"},
    {"ssh", "SSH"},   {"dns", "DNS"},     {"ios", "iOS"},     {"atm", "ATM"},   {"sms", "SMS"},
    {"pin", "PIN"},   {"zip", "ZIP"},     {"png", "PNG"},     {"jpg", "JPG"},   {"mp4", "MP4"},
    {"jwt", "JWT"},   {"llm", "LLM"},     {"mcp", "MCP"},     {"ceo", "CEO"},   {"cto", "CTO"},
    {"json", "JSON"}, {"html", "HTML"},   {"http", "HTTP"},   {"wifi", "WiFi"}, {"https", "HTTPS"},
    {"macos", "macOS"}, {"oauth", "OAuth"},
};
static_assert(std::size(kAcronyms) == 47);

// Short everyday and technical words that the word lists lack or that must
// count as English whatever the lists hold. Sorted, for a binary search.
constexpr std::array<std::string_view, 98> kBuiltInWords = {
    "app", "back", "branch", "bug", "build", "chat", "check", "chrome", "claude", "click", "close",
    "code", "commit", "cool", "copy", "data", "day", "dev", "done", "email", "english", "enter",
    "error", "fast", "file", "fix", "folder", "free", "gemini", "git", "github", "good", "great",
    "hello", "help", "hey", "hi", "home", "input", "install", "line", "link", "local", "login",
    "logout", "mac", "main", "master", "meeting", "merge", "mini", "name", "new", "next", "nice",
    "no", "offline", "ok", "okay", "old", "ollama", "online", "open", "output", "page", "paste",
    "please", "pro", "project", "pull", "push", "ready", "repo", "review", "run", "save", "send",
    "shift", "slack", "slow", "sorry", "space", "start", "stop", "team", "test", "text", "thai",
    "thank", "thanks", "time", "today", "update", "user", "work", "world", "yes", "zoom",
};
// The binary search in is_english_word can miss words in an unsorted array, so a word added out of
// order stops the build here.
static_assert(std::ranges::is_sorted(kBuiltInWords));

// Stripped from both ends of a token before looks_english judges it.
constexpr std::string_view kTrimSet = "!\"'(),.:;?[]{}";

// The range test must come before the cast: cut to one byte, the Thai letter U+0E21 would become
// 0x21, which is "!", and be trimmed.
bool is_trim_char(char32_t c) { return c < 0x80 && kTrimSet.find(static_cast<char>(c)) != kTrimSet.npos; }

bool token_looks_english(std::u32string_view token) {
  while (!token.empty() && is_trim_char(token.front())) token.remove_prefix(1);
  while (!token.empty() && is_trim_char(token.back())) token.remove_suffix(1);
  // A token made only of trimmed characters, such as "(...)", counts as English.
  if (token.empty()) return true;

  const bool has_thai = std::ranges::any_of(token, is_thai_block);
  if (std::ranges::any_of(token, is_ascii_letter)) {
    if (has_thai) return false;
    // Digits, hyphens or dots beside the letters: a name, version or address.
    if (!std::ranges::all_of(token, is_ascii_letter)) return true;
    // One or two letters pass without a lookup; from three on the word must be known, so "ab"
    // passes and "abq" depends on the lists.
    return token.size() < 3 || is_english_word(to_utf8(token));
  }
  // Numbers, symbols and other scripts pass; long Thai runs are left to the
  // Thai corrector rather than judged here.
  if (!has_thai) return true;
  // The size counts code points, vowel and tone marks included: 11 pass without a lookup, 10 must
  // be a dictionary entry as a whole.
  return token.size() > 10 || dict_contains(to_utf8(token));
}

}  // namespace

std::optional<std::string_view> acronym_casing(std::string_view lower_word) {
  for (const auto& [key, casing] : kAcronyms) {
    if (key == lower_word) return casing;
  }
  return std::nullopt;
}

bool is_english_word(std::string_view word) {
  const std::string lower = ascii_lower(word);
  if (!lower.empty() && acronym_casing(lower)) return true;
  if (COMMON_ENGLISH_WORDS().contains(lower) || ENGLISH_WORDS().contains(lower)) return true;
  return std::ranges::binary_search(kBuiltInWords, std::string_view(lower));
}

bool is_url_like(std::string_view token) {
  const std::string_view trimmed = trim(token);
  if (trimmed.empty()) return true;
  if (trimmed.contains("://") || trimmed.contains('@')) return true;
  if (trimmed.size() >= 4 && trimmed.starts_with("www.")) return true;

  // The underscore is what makes an identifier: "my_var2" passes, "my-var2" does not.
  const std::u32string chars = to_code_points(trimmed);
  if (trimmed.contains('_') && std::ranges::all_of(chars, [](char32_t c) {
        return c == U'_' || is_ascii_digit(c) || is_ascii_letter(c);
      })) {
    return true;  // an identifier
  }
  return std::ranges::all_of(chars, [](char32_t c) { return is_ascii_digit(c) || is_ascii_punctuation(c); });
}

bool looks_english(std::string_view text) {
  // A text without tokens, empty or blank, passes, as all_of over nothing is true.
  const std::u32string chars = to_code_points(text);
  return std::ranges::all_of(white_space_tokens(chars), token_looks_english);
}

}  // namespace quillora
