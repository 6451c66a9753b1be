/*
 * Stores handlers in an array parallel to kCommandNames, so a name's position there gives both its
 * mode and its handler. dispatch_command looks up the call, runs the handler at once or in a
 * spawned task, and sends the result through the call's reply either way.
 */
#include "app/commands.h"

#include <cstdlib>

#include "app/app.h"
#include "base/diag.h"

namespace quillora {
namespace {

void answer(CommandReply& reply, CommandResult result) {
  if (result) {
    reply.resolve(dump_compact(*result));
  } else {
    reply.reject(std::move(result.error()));
  }
}

}  // namespace

CommandResult null_answer(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return nullptr;
}

void CommandTable::set(std::string_view name, CommandFn fn) {
  for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
    if (kCommandNames[i].name == name) {
      entries_[i] = Entry{kCommandNames[i].mode, std::move(fn)};
      return;
    }
  }
  log_line("no command is named " + std::string(name));
  std::abort();
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
  for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
    // A listed name with no handler yet gives null, so callers never invoke an empty function.
    if (kCommandNames[i].name == name) return entries_[i].fn ? &entries_[i] : nullptr;
  }
  return nullptr;
}

bool dispatch_command(App& app, CommandCall& call) {
  const CommandTable::Entry* entry = app.commands().find(call.name);
  // The reply is still untouched here, so the caller can answer the unknown name itself.
  if (entry == nullptr) return false;
  if (entry->mode == CommandMode::AtOnce) {
    answer(call.reply, entry->fn(app, CommandArgs(call.name, call.args)));
    return true;
  }
  // The whole call moves into the task; calls are neither queued nor merged.
  app.runtime().spawn([&app, fn = entry->fn, name = std::move(call.name), args = std::move(call.args),
                       reply = std::move(call.reply)]() mutable {
    // CommandArgs only borrows, so it is built here from the name and arguments the task owns; the
    // caller's call may be gone by now. The App is held by reference and must outlive the task.
    answer(reply, fn(app, CommandArgs(name, args)));
  });
  return true;
}

}  // namespace quillora
