// The web UI's commands: the fixed list of names, how each runs, and the
// table of handlers that the modules owning the commands fill in. A name
// whose handler is not wired in answers like an unknown name.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "app/command_args.h"
#include "base/json.h"
#include "shell/command.h"

namespace quillora {

class App;

enum class CommandMode {
  AtOnce,  // runs inside the dispatcher call and answers before it returns
  Task,    // runs as a task on the runtime and answers when it ends
};

struct CommandName {
  std::string_view name;
  CommandMode mode;
};

// Every command the web UI may call.
inline constexpr std::array<CommandName, 35> kCommandNames{{
    {"fix_text", CommandMode::Task},
    {"quit_app", CommandMode::AtOnce},
    {"get_history", CommandMode::AtOnce},
    {"clear_history", CommandMode::AtOnce},
    {"keymap_type", CommandMode::AtOnce},
    {"get_settings", CommandMode::AtOnce},
    {"update_settings", CommandMode::AtOnce},
    {"start_ollama", CommandMode::AtOnce},
    {"toggle_keymap", CommandMode::AtOnce},
    {"get_shortcuts", CommandMode::AtOnce},
    {"update_shortcuts", CommandMode::AtOnce},
    {"reset_shortcuts", CommandMode::AtOnce},
    {"get_shortcut_failures", CommandMode::AtOnce},
    {"set_shortcut_capture", CommandMode::AtOnce},
    {"install_update", CommandMode::Task},
    {"check_for_update", CommandMode::Task},
    {"test_gemini_api", CommandMode::Task},
    {"save_gemini_api_key", CommandMode::AtOnce},
    {"clear_gemini_api_key", CommandMode::AtOnce},
    {"get_gemini_key_status", CommandMode::AtOnce},
    {"check_ollama_status", CommandMode::Task},
    {"pull_ollama_model", CommandMode::Task},
    {"delete_ollama_model", CommandMode::Task},
    {"suggest_measured", CommandMode::AtOnce},
    {"get_keymap_state", CommandMode::AtOnce},
    {"set_keymap_opacity", CommandMode::AtOnce},
    {"show_main_window", CommandMode::AtOnce},
    {"add_personal_typo", CommandMode::AtOnce},
    {"get_personal_typos", CommandMode::AtOnce},
    {"delete_personal_typo", CommandMode::AtOnce},
    {"check_accessibility", CommandMode::AtOnce},
    {"typing_help_off_note", CommandMode::AtOnce},
    {"open_accessibility_settings", CommandMode::AtOnce},
    {"tray_shown", CommandMode::AtOnce},
    {"grant_high_shortcut_consent", CommandMode::AtOnce},
}};

// A command's answer: a JSON value (null when it returns nothing) or the
// error text the web UI shows.
using CommandResult = std::expected<Json, std::string>;
using CommandFn = std::function<CommandResult(App& app, const CommandArgs& args)>;

// The answer of a step that gives nothing: null, or the step's error.
CommandResult null_answer(const std::expected<void, std::string>& done);

class CommandTable {
 public:
  struct Entry {
    CommandMode mode;
    CommandFn fn;
  };

  // Wires a handler to one of kCommandNames. Any other name is a mistake in
  // the program and stops it.
  void set(std::string_view name, CommandFn fn);
  // The wired command of this exact name, or null.
  const Entry* find(std::string_view name) const;

 private:
  std::array<Entry, kCommandNames.size()> entries_{};
};

// Every command wired in: each module that owns commands adds its own.
CommandTable app_commands();

// The shell's command handler: matches the name byte for byte, then runs the
// command at once or as a task; the answer is compact JSON or the error text.
bool dispatch_command(App& app, CommandCall& call);

}  // namespace quillora
