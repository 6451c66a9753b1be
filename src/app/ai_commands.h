// The web UI's commands of the fix pipeline: fix_text, and the Gemini key's
// status, save, clear and test.
#pragma once

#include "ai/fix.h"
#include "ai/gemini_key.h"

namespace quillora {

class CommandTable;

// Null stores mean the process's, each read from its file on first use.
struct AiCommandOptions {
  GeminiKeyStore* keys = nullptr;
  TypoMemory* memory = nullptr;
  // Gemini's address here also serves the key test.
  FixOptions fix{};
};

void register_ai_commands(CommandTable& table, AiCommandOptions options = {});

}  // namespace quillora
