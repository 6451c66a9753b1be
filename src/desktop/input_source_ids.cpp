/*
 * Maps an XKB layout and variant to an input source id and turns such an id back into the name a
 * user reads, with plain us and th handled apart in both directions.
 */
#include "desktop/input_source_ids.h"

namespace quillora {
namespace {

constexpr std::string_view kLayoutPrefix = "x11.keylayout.";

}  // namespace

std::string input_source_id(std::string_view layout, std::string_view variant) {
  if (variant.empty() && layout == "us") return std::string(kUsInputSourceId);
  if (variant.empty() && layout == "th") return std::string(kThaiInputSourceId);
  std::string id = std::string(kLayoutPrefix) + std::string(layout);
  if (!variant.empty()) id += "." + std::string(variant);
  return id;
}

std::string input_source_layout_name(std::string_view id) {
  if (id == kUsInputSourceId) return "us";
  if (id == kThaiInputSourceId) return "th";
  if (!id.starts_with(kLayoutPrefix)) return std::string(id);
  const std::string_view rest = id.substr(kLayoutPrefix.size());
  // The first dot splits layout from variant: x11.keylayout.th.pat leaves th.pat here and comes
  // out as th(pat).
  const auto dot = rest.find('.');
  if (dot == rest.npos) return std::string(rest);
  return std::string(rest.substr(0, dot)) + "(" + std::string(rest.substr(dot + 1)) + ")";
}

}  // namespace quillora
