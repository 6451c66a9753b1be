// The web UI's commands of the fix pipeline: the Gemini key's status, save,
// clear and test.
#pragma once

#include "ai/gemini_key.h"

namespace quillora {

class CommandTable;

struct AiCommandOptions {
  GeminiKeyStore* keys = &GEMINI_API_KEY();
  GeminiOptions gemini{};
};

void register_ai_commands(CommandTable& table, AiCommandOptions options = {});

}  // namespace quillora
