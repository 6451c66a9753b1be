/*
 * Turns the JSON text a page posts into a command call or a shell operation. The kind picks which
 * member holds the name, and the arguments are handed on without a check of their type. One
 * unreadable argument still yields a message, carrying an error that names it; other faults yield
 * nothing.
 */
#include "shell/bridge_message.h"

#include "shell/command.h"

namespace quillora {
namespace {

// The pointer reaches into `object`, so it holds only while that object lives unchanged. A missing
// member and one of another type both give null.
const std::string* text_member(const ParsedJson& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

}  // namespace

std::optional<BridgeMessage> read_bridge_message(std::string_view text) {
  auto read = read_json(text);
  ParsedJson message;
  std::optional<std::pair<std::string, std::string>> bad_argument;
  if (read) {
    message = std::move(*read);
  } else {
    // A fault inside one argument leaves the members before it readable
    // (the bridge script writes "kind" and the name first), so the call can
    // be told which argument is wrong.
    auto& error = read.error();
    const auto args = error.partial.is_object() ? error.partial.find("args") : error.partial.end();
    // The path must lead to a named argument: ["args", "text"] gives the key "text", while a fault
    // in `args` as a whole has no key to report.
    if (error.path.size() < 2 || error.path[0] != "args" || args == error.partial.end() || !args->is_object()) {
      return std::nullopt;
    }
    bad_argument.emplace(error.path[1], std::move(error.message));
    message = std::move(error.partial);
  }
  if (!message.is_object()) return std::nullopt;

  BridgeMessage result;
  const std::string* kind = text_member(message, "kind");
  if (kind == nullptr) return std::nullopt;
  if (*kind == "command") {
    result.kind = BridgeMessage::Kind::Command;
  } else if (*kind == "operation") {
    result.kind = BridgeMessage::Kind::Operation;
  } else {
    return std::nullopt;
  }
  const std::string* name = text_member(message, result.kind == BridgeMessage::Kind::Command ? "name" : "op");
  if (name == nullptr) return std::nullopt;
  result.name = *name;
  if (bad_argument) {
    const auto& [key, reason] = *bad_argument;
    result.argument_error = result.kind == BridgeMessage::Kind::Command
                                ? invalid_argument_text(result.name, key, reason)
                                : "invalid args `" + key + "` for operation `" + result.name + "`: " + reason;
    // `args` is still the empty object here, so `argument_error` has to be looked at before the
    // call is acted on.
    return result;
  }
  if (const auto args = message.find("args"); args != message.end()) result.args = std::move(*args);
  return result;
}

}  // namespace quillora
