#include "base/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillora {

std::string dump_compact(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_pretty(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

Json json_float(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The shortest text that reads back as this float, then that text as a
  // double: the JSON writer prints the double in its own shortest form.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc{}) return nullptr;
  *end = '\0';
  return std::strtod(buf, nullptr);
}

std::optional<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::string json_value_description(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump_compact(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_compact(value) + "`";
    case Json::value_t::string:
      return "string " + dump_compact(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "bytes";
    case Json::value_t::discarded:
      break;
  }
  return "nothing";
}

std::string json_type_error(const Json& found, std::string_view expected) {
  return "invalid type: " + json_value_description(found) + ", expected " + std::string(expected);
}

}  // namespace quillora
