#include "app/ai_commands.h"

#include "app/app.h"

namespace quillora {
namespace {

CommandResult key_status_answer(const std::expected<GeminiKeyStatus, std::string>& status) {
  if (!status) return std::unexpected(status.error());
  return to_json(*status);
}

}  // namespace

void register_ai_commands(CommandTable& table, AiCommandOptions options) {
  GeminiKeyStore& keys = *options.keys;
  table.set("get_gemini_key_status", [&keys](App&, const CommandArgs&) -> CommandResult {
    return to_json(keys.status());
  });
  table.set("save_gemini_api_key", [&keys](App&, const CommandArgs& args) -> CommandResult {
    const auto key = args.text("apiKey");
    if (!key) return std::unexpected(key.error());
    return key_status_answer(keys.store(*key));
  });
  table.set("clear_gemini_api_key", [&keys](App&, const CommandArgs&) -> CommandResult {
    return key_status_answer(keys.clear());
  });
  table.set("test_gemini_api", [&keys, gemini = options.gemini](App&, const CommandArgs& args) -> CommandResult {
    const auto key = args.optional_text("apiKey");
    if (!key) return std::unexpected(key.error());
    const auto model = args.text("model");
    if (!model) return std::unexpected(model.error());
    auto answer = test_gemini_api(keys, *key, *model, gemini);
    if (!answer) return std::unexpected(std::move(answer.error()));
    return Json(std::move(*answer));
  });
}

}  // namespace quillora
