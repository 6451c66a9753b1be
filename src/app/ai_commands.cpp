/*
 * Puts the fix and Gemini key commands into the command table. Each handler checks its arguments
 * first and returns the first error it meets, then calls the fix pipeline or the key store and
 * turns the outcome into JSON. The handlers share no state of their own beyond the stores they are
 * given.
 */
#include "app/ai_commands.h"

#include "app/app.h"
#include "app/history.h"

namespace quillora {
namespace {

Json to_json(const FixResult& result) {
  Json json = Json::object();
  json["original"] = result.original;
  json["fixed"] = result.fixed;
  json["engine"] = result.engine;
  json["latency_ms"] = result.latency_ms;
  return json;
}

// Called inside the handlers and not at registration, so the process's store is first asked for
// when a command needs it.
GeminiKeyStore& keys_of(GeminiKeyStore* keys) { return keys ? *keys : GEMINI_API_KEY(); }

CommandResult key_status_answer(const std::expected<GeminiKeyStatus, std::string>& status) {
  if (!status) return std::unexpected(status.error());
  return to_json(*status);
}

}  // namespace

// The handlers outlive this call, so they capture copies of the pointers and options. The stores
// themselves are not owned: one passed in must live as long as the table can run commands.
void register_ai_commands(CommandTable& table, AiCommandOptions options) {
  GeminiKeyStore* const keys = options.keys;
  table.set("fix_text", [keys, memory = options.memory, fix = options.fix](App& app, const CommandArgs& args)
                -> CommandResult {
    const auto text = args.text("text");
    if (!text) return std::unexpected(text.error());
    const auto layout_only = args.flag("instantLayoutOnly");
    if (!layout_only) return std::unexpected(layout_only.error());
    // A copy: the settings lock is not held across the model call.
    const SettingsSnapshot settings = app.state().settings();
    const FixContext context{
        .clock = app.clock(), .keys = keys_of(keys), .memory = memory ? *memory : TYPO_MEMORY(), .options = fix};
    auto result = fix_text_dispatch(*text, *layout_only, settings, context);
    if (!result) return std::unexpected(std::move(result.error()));
    // Reached only after a successful fix, so a failed one leaves no history entry. It must come
    // before the return, while the result is still at hand.
    record_history(app, *result, "app");
    return to_json(*result);
  });
  table.set("get_gemini_key_status", [keys](App&, const CommandArgs&) -> CommandResult {
    return to_json(keys_of(keys).status());
  });
  table.set("save_gemini_api_key", [keys](App&, const CommandArgs& args) -> CommandResult {
    const auto key = args.text("apiKey");
    if (!key) return std::unexpected(key.error());
    return key_status_answer(keys_of(keys).store(*key));
  });
  table.set("clear_gemini_api_key", [keys](App&, const CommandArgs&) -> CommandResult {
    return key_status_answer(keys_of(keys).clear());
  });
  table.set("test_gemini_api", [keys, gemini = options.fix.gemini](App&, const CommandArgs& args) -> CommandResult {
    // Read as optional, unlike in save_gemini_api_key. The value is passed on as it is, along with
    // the key store.
    const auto key = args.optional_text("apiKey");
    if (!key) return std::unexpected(key.error());
    const auto model = args.text("model");
    if (!model) return std::unexpected(model.error());
    auto answer = test_gemini_api(keys_of(keys), *key, *model, gemini);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return Json(std::move(*answer));
  });
}

}  // namespace quillora
