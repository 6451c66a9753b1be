// One message from a page's bridge script: a command call or a built-in
// operation, as the JSON text {"kind", "name" or "op", "args"}. Pages are
// outside input, so anything malformed is read as nothing rather than trusted.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"

namespace quillora {

// The answer to a message that cannot be read.
inline constexpr const char* kUnreadableMessageText = "unreadable message";

struct BridgeMessage {
  enum class Kind { Command, Operation };
  Kind kind = Kind::Command;
  std::string name;  // the command's name or the operation
  ParsedJson args = ParsedJson::object();
  // Set when one argument could not be read (a lone surrogate, nesting too
  // deep): the answer that names it. The other arguments are not read.
  std::optional<std::string> argument_error;
};

// None for text that is not JSON, a kind that is not "command" or
// "operation", or a name or operation that is not a string.
std::optional<BridgeMessage> read_bridge_message(std::string_view text);

}  // namespace quillora
