// JSON written by the program is nlohmann::ordered_json, so key order is the
// order of insertion; JSON read from outside (pages, files, servers) is the
// ordinary nlohmann::json, whose objects are trees, so an object of many keys
// reads in n log n rather than n². Output never throws: invalid UTF-8 in
// strings is replaced.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillora {

using Json = nlohmann::ordered_json;
using ParsedJson = nlohmann::json;

std::string dump_compact(const Json& value);
// Two-space indentation, no final line break.
std::string dump_pretty(const Json& value);

// A 32-bit float as a JSON number in its shortest form (0.82f prints 0.82);
// a value that is not finite becomes null.
Json json_float(float value);

// Deeper input is refused: copying or comparing a value recurses once per
// level, and nothing the program reads nests anywhere near this.
inline constexpr std::size_t kMaxJsonDepth = 64;

struct JsonReadError {
  // What is wrong, e.g. "a lone surrogate in a string at byte 40" or
  // "nested deeper than 64 levels".
  std::string message;
  // The member names and array positions down to the value being read.
  std::vector<std::string> path;
  // What was read before the failure: complete members and elements, plus
  // null for the member being read.
  ParsedJson partial;
};

// Called with each member name and the number of objects and arrays open
// around it (1 for the top level's members).
using JsonNameWatch = std::function<void(std::size_t depth, const std::string& name)>;

// The one reader of outside JSON: one whole value with white space around
// it, at most `max_depth` objects and arrays deep. A repeated member name
// keeps the last value.
std::expected<ParsedJson, JsonReadError> read_json(std::string_view text, const JsonNameWatch& watch_names = {},
                                                   std::size_t max_depth = kMaxJsonDepth);

// Reads text that is one JSON object of entries, keeping what it can: text
// broken midway still gives the members before the fault. `take` gets each
// member and answers whether it was a valid entry. Gives what was wrong, if
// anything: read_json's message, "not a JSON object" or "N invalid
// `entries`".
using JsonEntryTaker = std::function<bool(const std::string& name, const ParsedJson& value)>;
std::optional<std::string> read_json_entries(std::string_view text, const JsonNameWatch& watch_names,
                                             const JsonEntryTaker& take, std::string_view entries);

// read_json without the reason: none for text that is not one whole value.
std::optional<ParsedJson> parse_json(std::string_view text);

// How a value is named when it has the wrong type: `string "a"`,
// `integer `5``, `floating point `1.5``, `boolean `true``, `null`,
// `sequence` or `map`.
std::string json_value_description(const ParsedJson& value);

// "invalid type: {description of found}, expected {expected}", the reason
// every reader of outside JSON gives for a value of the wrong type.
std::string json_type_error(const ParsedJson& found, std::string_view expected);

}  // namespace quillora
