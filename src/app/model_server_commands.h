// The local model server panel's commands: check_ollama_status, start_ollama,
// pull_ollama_model and delete_ollama_model.
#pragma once

namespace quillora {

class CommandTable;

void register_model_server_commands(CommandTable& table);

}  // namespace quillora
