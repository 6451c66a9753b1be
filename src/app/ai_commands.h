// The web UI's commands of the fix pipeline: fix_text, and the Gemini key's
// status, save, clear and test.
#pragma once

#include "ai/fix.h"
#include "ai/gemini_key.h"

namespace quillora {

class CommandTable;

struct AiCommandOptions {
  GeminiKeyStore* keys = &GEMINI_API_KEY();
  // Null: the process's memory, read from its file on the first fix.
  TypoMemory* memory = nullptr;
  // Gemini's address here also serves the key test.
  FixOptions fix{};
};

void register_ai_commands(CommandTable& table, AiCommandOptions options = {});

}  // namespace quillora
