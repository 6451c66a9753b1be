// JSON on nlohmann::ordered_json, so key order is the order of insertion.
// Output never throws: invalid UTF-8 in strings is replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillora {

using Json = nlohmann::ordered_json;

std::string dump_compact(const Json& value);
// Two-space indentation, no final line break.
std::string dump_pretty(const Json& value);

// A 32-bit float as a JSON number in its shortest form (0.82f prints 0.82);
// a value that is not finite becomes null.
Json json_float(float value);

// None for text that is not one whole JSON value.
std::optional<Json> parse_json(std::string_view text);

// How a value is named when it has the wrong type: `string "a"`,
// `integer `5``, `floating point `1.5``, `boolean `true``, `null`,
// `sequence` or `map`.
std::string json_value_description(const Json& value);

// "invalid type: {description of found}, expected {expected}", the reason
// every reader of outside JSON gives for a value of the wrong type.
std::string json_type_error(const Json& found, std::string_view expected);

}  // namespace quillora
