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

}  // namespace quillora
