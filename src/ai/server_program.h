// Finding the local model server's program on disk and starting it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <sys/types.h>

#include "runtime/runtime.h"

namespace quillora {

// The program sought in each folder of PATH (empty elements included: they
// name the working folder), then in `fixed_folders`, then in $HOME/.local/bin.
// The first candidate that is a regular file once links are followed wins; the
// execute bit is not required.
std::optional<std::filesystem::path> find_ollama_binary(std::span<const std::filesystem::path> fixed_folders);

// Starts exactly `program` (no PATH search, no shell) with the single argument
// "serve", its output and error streams on /dev/null and its input inherited,
// without waiting for it. A thread of `runtime` reaps the child when it ends so
// no zombie is left. The error is the system's description followed by
// " (os error N)".
std::expected<pid_t, std::string> start_server_program(const std::filesystem::path& program, Runtime& runtime);

}  // namespace quillora
