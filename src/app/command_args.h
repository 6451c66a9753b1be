// Reading a command's named arguments. Every failure is the argument error
// the web UI shows: "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/json.h"

namespace quillora {

class CommandArgs {
 public:
  template <class T>
  using Read = std::expected<T, std::string>;

  // Both are borrowed for the life of this object.
  CommandArgs(std::string_view command, const ParsedJson& args) : command_(command), args_(args) {}
  // A converted temporary would be gone before the first read.
  CommandArgs(std::string_view command, ParsedJson&& args) = delete;

  Read<std::string> text(std::string_view key) const;
  Read<bool> flag(std::string_view key) const;
  // An integer from 0 to 2^64 - 1; negative and fractional numbers are refused.
  Read<std::uint64_t> sequence_number(std::string_view key) const;
  // Any JSON number.
  Read<double> number(std::string_view key) const;
  // Any JSON number, rounded to the nearest 32-bit float.
  Read<float> number_f32(std::string_view key) const;
  // A string; null or an absent key mean none.
  Read<std::optional<std::string>> optional_text(std::string_view key) const;

  // A structured argument, converted by its owner's reader, whose message
  // becomes the reason.
  template <class Reader>
  auto value(std::string_view key, Reader&& read) const
      -> Read<typename std::invoke_result_t<Reader, const ParsedJson&>::value_type> {
    const ParsedJson* found = find(key);
    if (found == nullptr) return std::unexpected(missing_key(key));
    auto converted = read(*found);
    if (!converted) return std::unexpected(error(key, converted.error()));
    return std::move(*converted);
  }

 private:
  // Null when the key is absent or the arguments are not an object.
  const ParsedJson* find(std::string_view key) const;
  std::string missing_key(std::string_view key) const;
  std::string error(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const ParsedJson& args_;
};

}  // namespace quillora
