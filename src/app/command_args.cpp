/*
 * Turns a command's JSON arguments into typed values or a ready error text. The required readers
 * pass a type check to value(), which finds the key, reports a missing one and wraps the check's
 * message with the command and key. optional_text does these steps itself, because for it absence
 * is a valid answer.
 */
#include "app/command_args.h"

#include "shell/command.h"

namespace quillora {

const ParsedJson* CommandArgs::find(std::string_view key) const {
  // Arguments that are not an object count as having no keys, so a required read reports a missing
  // key and an optional one gives none.
  if (!args_.is_object()) return nullptr;
  const auto found = args_.find(key);
  // Points into the borrowed arguments, so it is valid only as long as they are.
  return found == args_.end() ? nullptr : &*found;
}

std::string CommandArgs::error(std::string_view key, std::string_view reason) const {
  return invalid_argument_text(command_, key, reason);
}

std::string CommandArgs::missing_key(std::string_view key) const {
  // For key text of fix_text the reason reads "command fix_text missing required key text", and
  // error() puts the usual prefix before it.
  return error(key, "command " + std::string(command_) + " missing required key " + std::string(key));
}

CommandArgs::Read<std::string> CommandArgs::text(std::string_view key) const {
  return value(key, [](const ParsedJson& v) -> Read<std::string> {
    // A null lands here as a type error, unlike in optional_text.
    if (!v.is_string()) return std::unexpected(json_type_error(v, "a string"));
    return v.get<std::string>();
  });
}

CommandArgs::Read<bool> CommandArgs::flag(std::string_view key) const {
  return value(key, [](const ParsedJson& v) -> Read<bool> {
    if (!v.is_boolean()) return std::unexpected(json_type_error(v, "a boolean"));
    return v.get<bool>();
  });
}

CommandArgs::Read<std::uint64_t> CommandArgs::sequence_number(std::string_view key) const {
  return value(key, [](const ParsedJson& v) -> Read<std::uint64_t> {
    // This test comes first because is_number_integer is also true for unsigned values. So 5 is
    // returned, -3 gets the invalid value message below, and 2.5 or 5.0 gets the type error.
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    // Non-negative integers parse as unsigned, so a signed one is negative.
    if (v.is_number_integer()) return std::unexpected("invalid value: " + json_value_description(v) + ", expected u64");
    return std::unexpected(json_type_error(v, "u64"));
  });
}

CommandArgs::Read<double> CommandArgs::number(std::string_view key) const {
  return value(key, [](const ParsedJson& v) -> Read<double> {
    if (!v.is_number()) return std::unexpected(json_type_error(v, "f64"));
    return v.get<double>();
  });
}

CommandArgs::Read<float> CommandArgs::number_f32(std::string_view key) const {
  return value(key, [](const ParsedJson& v) -> Read<float> {
    if (!v.is_number()) return std::unexpected(json_type_error(v, "f32"));
    return static_cast<float>(v.get<double>());
  });
}

CommandArgs::Read<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const {
  const ParsedJson* found = find(key);
  if (found == nullptr || found->is_null()) return std::optional<std::string>();
  // The reason is wrapped here because this read does not pass through value().
  if (!found->is_string()) return std::unexpected(error(key, json_type_error(*found, "a string")));
  return std::optional<std::string>(found->get<std::string>());
}

}  // namespace quillora
