/*
 * Compares the scripts of the last word before and after a fix to decide on a layout language,
 * then finds an enabled layout for it and selects it. The decision runs on the caller's thread,
 * while listing and selecting layouts happen in a task posted to the main thread. kLayouts drives
 * the choice of layout, and a language without a row there selects nothing.
 */
#include "typing/input_source.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>

#include "app/app.h"
#include "base/diag.h"
#include "base/text.h"
#include "corrector/layout.h"
#include "desktop/input_source_ids.h"

namespace quillora {
namespace {

struct LanguageLayouts {
  std::string_view language;
  std::span<const std::string_view> exact_ids;
  std::span<const std::string_view> fallback_parts;
};

constexpr std::array<std::string_view, 1> kThaiIds = {kThaiInputSourceId};
constexpr std::array<std::string_view, 1> kThaiParts = {"Thai"};
// The order here gives no preference: whichever of these ids comes first in the desktop's own list
// is taken.
constexpr std::array<std::string_view, 2> kEnglishIds = {kUsInputSourceId, "com.apple.keylayout.ABC"};
// Matched case-sensitively anywhere in an id, and only used when no exact id is enabled.
constexpr std::array<std::string_view, 5> kEnglishParts = {"ABC", "US", "British", "Australian", "Canadian"};
constexpr std::array<LanguageLayouts, 2> kLayouts = {{
    {"th", kThaiIds, kThaiParts},
    {"en", kEnglishIds, kEnglishParts},
}};

// An id longer than the platform reads is skipped, as it could not be read.
constexpr std::size_t kMaxIdBytes = 255;

// The result is a view into `text`, so the caller must keep that string alive. For "ab cd " the
// end moves from 6 to 5 and the start to 3, giving "cd"; a blank text gives an empty view.
std::u32string_view last_word(const std::u32string& text) {
  std::size_t end = text.size();
  while (end > 0 && is_white_space(text[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !is_white_space(text[start - 1])) --start;
  return std::u32string_view(text).substr(start, end - start);
}

struct ScriptCounts {
  std::size_t thai = 0;
  std::size_t latin = 0;
  std::size_t all = 0;
};

// Thai counts the whole Unicode block, marks and digits included, while punctuation raises only
// `all`: "l;ylfu" gives latin 5, thai 0, all 6.
ScriptCounts count_scripts(std::u32string_view word) {
  ScriptCounts counts;
  for (const char32_t c : word) {
    if (c >= 0x0E00 && c <= 0x0E7F) ++counts.thai;
    if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z')) ++counts.latin;
    ++counts.all;
  }
  return counts;
}

bool contains_any(std::string_view id, std::span<const std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [id](std::string_view part) { return id.find(part) != id.npos; });
}

}  // namespace

std::optional<std::string_view> layout_language_after_fix(std::string_view typed, std::string_view replacement) {
  const std::u32string typed_points = to_code_points(typed);
  const std::u32string replacement_points = to_code_points(replacement);
  const std::u32string_view last_typed = last_word(typed_points);
  const std::u32string_view last_replacement = last_word(replacement_points);
  if (last_typed.empty() || last_replacement.empty()) return std::nullopt;
  const ScriptCounts t = count_scripts(last_typed);
  const ScriptCounts r = count_scripts(last_replacement);
  // One Latin letter is enough, because some Thai characters sit on punctuation keys: "g-" for
  // "เข" has latin 1 and all 2, and still gives "th".
  if (t.latin >= 1 && r.latin == 0 && r.thai >= 2 && t.thai == 0 && t.all >= 2) return "th";
  if (t.latin == 0 && r.thai == 0 && t.thai >= 2 && r.latin >= 2) return "en";
  return std::nullopt;
}

void switch_layout_after_fix(App& app, std::string_view typed, std::string_view replacement) {
  const std::optional<std::string_view> language = layout_language_after_fix(typed, replacement);
  if (!language) return;
  // The task may run after this call has returned, so it must not capture views of `typed` or
  // `replacement`. The language view can be copied because it points at a string literal.
  Desktop& desktop = app.desktop();
  (void)app.backend().post_to_main([&desktop, language = *language] { select_input_source(desktop, language); });
}

std::optional<std::string> input_source_for_language(Desktop& desktop, std::string_view language) {
  const auto layouts = std::find_if(kLayouts.begin(), kLayouts.end(),
                                    [language](const LanguageLayouts& l) { return l.language == language; });
  if (layouts == kLayouts.end()) return std::nullopt;
  std::optional<std::string> chosen;
  std::optional<std::string> fallback;
  for (std::string& id : desktop.enabled_input_source_ids()) {
    // Requiring "keylayout" in the id is what keeps input methods out.
    if (id.empty() || id.size() > kMaxIdBytes || id.find("keylayout") == id.npos) continue;
    if (std::find(layouts->exact_ids.begin(), layouts->exact_ids.end(), id) != layouts->exact_ids.end()) {
      chosen = std::move(id);
      break;
    }
    // Only the first partial match is kept, and the scan goes on: with Australian listed before
    // ABC, ABC still wins.
    if (!fallback && contains_any(id, layouts->fallback_parts)) fallback = std::move(id);
  }
  if (!chosen) chosen = std::move(fallback);
  return chosen;
}

void select_input_source(Desktop& desktop, std::string_view language) {
  const std::optional<std::string> chosen = input_source_for_language(desktop, language);
  if (chosen && desktop.select_input_source(*chosen)) log_layout_switch(*chosen);
}

// `language` names the layout to convert into, and every value other than "th" takes the
// Thai-to-English mapping.
std::string typed_in_layout(std::string_view language, std::string_view text) {
  return language == "th" ? map_en_to_th(text) : map_th_to_en(text);
}

void log_layout_switch(std::string_view id) {
  log_line("Switched keyboard layout to " + input_source_layout_name(id));
}

}  // namespace quillora
