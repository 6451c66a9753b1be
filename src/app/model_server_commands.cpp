/*
 * Answers the web UI's commands for a local Ollama server. Each command reads its arguments first,
 * then with_model_server builds a ModelServer for that one call and runs the command's work on it.
 * Errors in the arguments or a missing HTTP client end the command before any server object
 * exists.
 */
#include "app/model_server_commands.h"

#include "ai/http_clients.h"
#include "ai/model_server.h"
#include "app/app.h"

namespace quillora {
namespace {

// Runs `command` on a model server wired to the shared client and to the
// operating system's application seam.
template <typename Command>
CommandResult with_model_server(App& app, Command&& command) {
  // Null when libcurl could not be set up; every command here then fails with this text,
  // start_ollama included.
  const net::HttpClient* client = AI_HTTP_CLIENT();
  if (client == nullptr) return std::unexpected(std::string("HTTP client error: libcurl could not be initialised"));
  // The server is a local, and its two callbacks hold the application by reference, so a command
  // must not keep the server, or anything that refers to it, after it returns.
  const ModelServer server(*client, ServerApplication{.installed = [&app] { return app.desktop().ollama_app_installed(); },
                                             .open = [&app] { return app.desktop().open_ollama_app(); }},
                           app.runtime());
  return command(server);
}

CommandResult check_ollama_status(App& app, const CommandArgs& args) {
  const auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  return with_model_server(app, [&](const ModelServer& server) -> CommandResult {
    return to_json(server.check_ollama_status(*url));
  });
}

// Takes no url, unlike the other three commands.
CommandResult start_ollama(App& app, const CommandArgs&) {
  return with_model_server(app, [](const ModelServer& server) { return null_answer(server.start_ollama()); });
}

CommandResult pull_ollama_model(App& app, const CommandArgs& args) {
  const auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  const auto model = args.text("model");
  if (!model) return std::unexpected(model.error());
  // Each progress report goes out as an event while the pull is still running, and the command's
  // own answer comes only at the end. A report that cannot be sent is dropped and does not stop
  // the pull.
  const PullProgressSink broadcast = [&app](const PullProgress& progress) {
    (void)app.backend().emit(kPullProgressEvent, to_json(progress));
  };
  return with_model_server(app, [&](const ModelServer& server) {
    return null_answer(server.pull_ollama_model(*url, *model, broadcast));
  });
}

CommandResult delete_ollama_model(App& app, const CommandArgs& args) {
  const auto url = args.text("url");
  if (!url) return std::unexpected(url.error());
  const auto model = args.text("model");
  if (!model) return std::unexpected(model.error());
  return with_model_server(app, [&](const ModelServer& server) {
    return null_answer(server.delete_ollama_model(*url, *model));
  });
}

}  // namespace

void register_model_server_commands(CommandTable& table) {
  table.set("check_ollama_status", check_ollama_status);
  table.set("start_ollama", start_ollama);
  table.set("pull_ollama_model", pull_ollama_model);
  table.set("delete_ollama_model", delete_ollama_model);
}

}  // namespace quillora
