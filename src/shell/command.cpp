/*
 * Gives each command call a single answer: an explicit answer, destruction or reassignment,
 * whichever comes first, uses up the sink. Two helpers word the refusal texts.
 */
#include "shell/command.h"

namespace quillora {

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
  if (this != &other) {
    if (sink_) send(CommandAnswer::error(kDroppedCommandText));
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

CommandReply::~CommandReply() {
  if (sink_) send(CommandAnswer::error(kDroppedCommandText));
}

void CommandReply::send(CommandAnswer answer) {
  if (!sink_) return;
  Sink sink = std::move(sink_);
  // A moved-from function is left in an unspecified state, so only this makes later answers find
  // no sink.
  sink_ = nullptr;
  sink(std::move(answer));
}

std::string command_not_found_text(std::string_view name) {
  return "Command " + std::string(name) + " not found";
}

std::string invalid_argument_text(std::string_view command, std::string_view key, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

}  // namespace quillora
