// A command call from a web view: its name, its JSON arguments and the
// channel that answers it exactly once.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.h"

namespace quillora {

struct CommandAnswer {
  enum class Kind { Value, Error };
  Kind kind = Kind::Value;
  std::string text;  // the value as compact JSON, or the error text

  static CommandAnswer value(std::string json) { return {Kind::Value, std::move(json)}; }
  static CommandAnswer error(std::string message) { return {Kind::Error, std::move(message)}; }
  bool operator==(const CommandAnswer&) const = default;
};

// Answers a call once, from any thread. A reply destroyed unanswered (its
// task dropped before it ran, at exit) answers with an error, so a web view
// never waits for ever; answers after the first are ignored.
class CommandReply {
 public:
  using Sink = std::move_only_function<void(CommandAnswer)>;

  explicit CommandReply(Sink sink) : sink_(std::move(sink)) {}
  CommandReply(CommandReply&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  CommandReply& operator=(CommandReply&& other) noexcept;
  ~CommandReply();

  void resolve(std::string compact_json) { send(CommandAnswer::value(std::move(compact_json))); }
  void reject(std::string error_text) { send(CommandAnswer::error(std::move(error_text))); }

 private:
  void send(CommandAnswer answer);
  Sink sink_;
};

inline constexpr const char* kDroppedCommandText = "the command ended without an answer";

struct CommandCall {
  std::string name;
  ParsedJson args;  // normally an object of named arguments
  CommandReply reply;
};

// Handles a call and returns true, having answered it or taken its reply to
// answer later; or returns false without touching the call, which the shell
// then answers with "Command {name} not found".
using CommandCallHandler = std::function<bool(CommandCall& call)>;

// The shell's answer to a call that no handler took.
std::string command_not_found_text(std::string_view name);

// "invalid args `{key}` for command `{command}`: {reason}", the answer to a
// call whose argument cannot be used.
std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason);

}  // namespace quillora
