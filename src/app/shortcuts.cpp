/*
 * Converts shortcut configurations between accelerator texts, parsed shortcuts, JSON and the saved
 * file. One table ties each action to its names and its field in ShortcutConfig, so that parsing,
 * reading and writing are loops over the actions. Reading JSON checks only the shape of the data;
 * parse_shortcut_config then decides whether the texts are usable and free of duplicates. At
 * start-up a saved file has to pass both steps, or the defaults are used.
 */
#include "app/shortcuts.h"

#include <functional>
#include <utility>
#include <vector>

#include "base/diag.h"
#include "base/files.h"
#include "base/text.h"

namespace quillora {
namespace {

constexpr std::string_view kShortcutsFileName = "shortcuts.json";
// Six short accelerator texts; anything near this is not ours.
constexpr std::size_t kShortcutsFileMaxBytes = 1024 * 1024;

// What the code needs to know of an action: the name goes into log lines, the key into JSON, the
// title into messages for the user, and the member pointer selects the action's text in a
// ShortcutConfig.
struct ActionInfo {
  std::string_view name;
  std::string_view key;
  std::string_view title;
  std::string ShortcutConfig::* member;
};

// Indexed by the enum's value, so the rows must stay in the order of ShortcutAction. A new action
// needs its row at the same position, and the array size raised.
constexpr std::array<ActionInfo, 6> kActionInfo = {{
    {"Fix", "fix", "แก้คำ", &ShortcutConfig::fix},
    {"FixMax", "fix_max", "แก้คำด้วย AI(Max)", &ShortcutConfig::fix_max},
    {"Layout", "layout", "สลับภาษา", &ShortcutConfig::layout},
    {"HighlightPrev", "highlight_prev", "เลือกคำก่อนหน้า", &ShortcutConfig::highlight_prev},
    {"Undo", "undo", "ย้อนกลับ", &ShortcutConfig::undo},
    {"Keymap", "keymap", "แป้นไทยลอย", &ShortcutConfig::keymap},
}};

const ActionInfo& info(ShortcutAction action) { return kActionInfo[static_cast<std::size_t>(action)]; }

// The modifier flag a modifier word sets, or null for an unknown word.
bool ShortcutModifiers::* modifier_of(std::string_view lowered) {
  // Expects lower-case input; the caller lowers it. Several words lead to one flag, so "cmd" and
  // "super" mean the same modifier.
  if (lowered == "cmd" || lowered == "command" || lowered == "meta" || lowered == "super") {
    return &ShortcutModifiers::command;
  }
  if (lowered == "ctrl" || lowered == "control") return &ShortcutModifiers::control;
  if (lowered == "alt" || lowered == "opt" || lowered == "option") return &ShortcutModifiers::option;
  if (lowered == "shift") return &ShortcutModifiers::shift;
  return nullptr;
}

// Splits at each plus sign and drops empty pieces: "Cmd + +K" gives "Cmd" and "K". A plus sign
// therefore cannot be named as the key itself. The pieces are views, so the text must outlive
// them.
std::vector<std::string_view> accelerator_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    const std::string_view piece = trim(text.substr(start, plus == std::string_view::npos ? text.npos : plus - start));
    if (!piece.empty()) tokens.push_back(piece);
    // Without a further plus sign the piece just taken was the rest of the text. An empty text
    // also gets here on its first pass, leaving no tokens.
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  return tokens;
}

}  // namespace

std::string_view shortcut_action_name(ShortcutAction action) { return info(action).name; }
std::string_view shortcut_action_key(ShortcutAction action) { return info(action).key; }
std::string_view shortcut_action_title(ShortcutAction action) { return info(action).title; }

// The reference points into the given configuration and is valid only as long as that is.
const std::string& accelerator_of(const ShortcutConfig& config, ShortcutAction action) {
  return config.*info(action).member;
}
std::string& accelerator_of(ShortcutConfig& config, ShortcutAction action) { return config.*info(action).member; }

ShortcutConfig default_shortcuts() { return ShortcutConfig{}; }

// The last token is the key and those before it are modifiers, in any order and case.
// "shift+CMD+F" sets the shift and command flags and looks up "f", giving the same shortcut as
// "Cmd+Shift+F".
std::expected<Shortcut, std::string> parse_accelerator(std::string_view text) {
  const auto tokens = accelerator_tokens(text);
  if (tokens.size() < 2) {
    return std::unexpected("คีย์ลัด \"" + std::string(text) + "\" ต้องมีปุ่ม Modifier เช่น Super หรือ Ctrl");
  }
  Shortcut shortcut;
  // Stops one short of the end, where the key stands. Naming a modifier twice, as in
  // "Cmd+Super+F", just sets its flag again.
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const auto modifier = modifier_of(ascii_lower(tokens[i]));
    if (!modifier) return std::unexpected("ไม่รู้จักปุ่ม Modifier \"" + std::string(tokens[i]) + "\"");
    shortcut.modifiers.*modifier = true;
  }
  // Shift alone is not enough: "Shift+F" as a global shortcut would take the capital F away from
  // ordinary typing.
  if (!shortcut.modifiers.command && !shortcut.modifiers.control && !shortcut.modifiers.option) {
    return std::unexpected(std::string("คีย์ลัดต้องมี Super, Ctrl หรือ Alt อย่างน้อย 1 ปุ่ม"));
  }
  const std::string key = ascii_lower(tokens.back());
  // Cmd+Shift+Left belongs to the screen reader's text navigation.
  if (key == "left" || key == "arrowleft") {
    return std::unexpected(std::string("คีย์ลัด Super+Shift+← สงวนไว้สำหรับระบบอ่านข้อความ"));
  }
  auto code = shortcut_key_code(key);
  if (!code) return std::unexpected("ไม่รองรับปุ่ม \"" + std::string(tokens.back()) + "\"");
  shortcut.code = std::move(*code);
  return shortcut;
}

// All or nothing: the first action whose text cannot be parsed, or whose shortcut is already
// taken, ends the work, and the error names that action and its text as written.
std::expected<ShortcutMap, ShortcutConfigError> parse_shortcut_config(const ShortcutConfig& config) {
  ShortcutMap map;
  for (const ShortcutAction action : kShortcutActions) {
    const std::string& accelerator = accelerator_of(config, action);
    auto shortcut = parse_accelerator(accelerator);
    if (!shortcut) {
      return std::unexpected(ShortcutConfigError{
          action, accelerator, std::string(shortcut_action_title(action)) + ": " + shortcut.error()});
    }
    // Named as the desktop names its keys: the page writes Super as "Cmd".
    std::string shown = shortcut_text(*shortcut);
    // Duplicates are compared as parsed shortcuts, not as texts, so "Cmd+K" and "super + k"
    // collide. The error falls on the later of the two actions. The shortcut is moved into the map
    // here, which is why its display text is made beforehand.
    if (!map.emplace(std::move(*shortcut), action).second) {
      return std::unexpected(ShortcutConfigError{action, accelerator, "คีย์ลัด \"" + shown + "\" ซ้ำกับคำสั่งอื่น"});
    }
  }
  return map;
}

Json shortcut_config_to_json(const ShortcutConfig& config) {
  Json object = Json::object();
  for (const ShortcutAction action : kShortcutActions) {
    object[std::string(shortcut_action_key(action))] = accelerator_of(config, action);
  }
  return object;
}

// Accepts an object keyed by action or an array in the order of kShortcutActions. What is left out
// keeps its default, and unknown object keys are ignored; a value that is not a string fails the
// whole read. The texts themselves are not parsed here.
std::expected<ShortcutConfig, std::string> shortcut_config_from_json(const ParsedJson& value) {
  ShortcutConfig config = default_shortcuts();
  if (value.is_object()) {
    for (const ShortcutAction action : kShortcutActions) {
      const auto found = value.find(std::string(shortcut_action_key(action)));
      if (found == value.end()) continue;
      if (!found->is_string()) return std::unexpected(json_type_error(*found, "a string"));
      accelerator_of(config, action) = found->get<std::string>();
    }
    return config;
  }
  if (value.is_array()) {
    // Keeps the index into kShortcutActions below within range. A shorter array is accepted: with
    // two elements, the first two actions are set and the other four keep their defaults.
    if (value.size() > kShortcutActions.size()) {
      return std::unexpected(
          "invalid length " + std::to_string(value.size()) + ", expected struct ShortcutConfig with 6 elements");
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (!value[i].is_string()) return std::unexpected(json_type_error(value[i], "a string"));
      accelerator_of(config, kShortcutActions[i]) = value[i].get<std::string>();
    }
    return config;
  }
  return std::unexpected(json_type_error(value, "struct ShortcutConfig"));
}

std::string shortcut_file_text(const ShortcutConfig& config) { return dump_pretty(shortcut_config_to_json(config)); }

// Gives nothing for text that is not JSON, has the wrong shape or repeats a known key. A result
// may still hold accelerators that parse_shortcut_config refuses.
std::optional<ShortcutConfig> shortcut_config_from_file_text(std::string_view text) {
  // The reader keeps the last of two equal keys; a file naming a known key
  // twice is ambiguous and so refused.
  bool known_key_repeated = false;
  std::array<bool, kShortcutActions.size()> seen{};
  const auto watch_keys = [&](std::size_t depth, const std::string& name) {
    // Only names reported at depth 1 count, so a known name inside a nested value is not taken for
    // a repeat.
    if (depth != 1) return;
    for (const ShortcutAction action : kShortcutActions) {
      if (name == shortcut_action_key(action)) {
        bool& was_seen = seen[static_cast<std::size_t>(action)];
        // The first sight of a key only marks it as seen; the second finds the mark and sets the
        // flag, which later keys cannot clear.
        known_key_repeated = known_key_repeated || was_seen;
        was_seen = true;
      }
    }
  };
  const auto value = read_json(text, watch_keys);
  if (!value || known_key_repeated) return std::nullopt;
  auto config = shortcut_config_from_json(*value);
  if (!config) return std::nullopt;
  return std::move(*config);
}

// The folder is made first because on a first run it may not exist. Each step that fails ends the
// save with its own message, which apply_shortcuts passes on.
std::expected<void, std::string> save_shortcut_file(const ShortcutConfig& config) {
  const auto folder = data_folder();
  if (!folder) return std::unexpected(std::string("หาโฟลเดอร์ HOME ไม่เจอ"));
  if (auto made = create_private_folder(*folder); !made) {
    return std::unexpected("สร้างโฟลเดอร์ไม่สำเร็จ: " + made.error());
  }
  if (auto written = write_file_atomically(*folder / kShortcutsFileName, shortcut_file_text(config)); !written) {
    return std::unexpected("บันทึกคีย์ลัดไม่สำเร็จ: " + written.error());
  }
  return {};
}

// Always returns a configuration, since a missing, unreadable or refused file leads to the
// defaults. The saved one is taken whole or not at all: a single bad accelerator discards the
// other five too.
LoadedShortcuts load_startup_shortcuts() {
  std::optional<ShortcutConfig> saved;
  std::optional<std::filesystem::path> file;
  if (const auto folder = data_folder()) {
    file = *folder / kShortcutsFileName;
    if (const auto text = read_data_file(*file, kShortcutsFileMaxBytes)) {
      saved = shortcut_config_from_file_text(*text);
      // The defaults saved at start would replace the user's file.
      if (!saved) reject_data_file(*file, file->string() + " is not a valid shortcut configuration; using the default shortcuts");
    }
  }
  if (saved) {
    // Well-formed JSON can still hold an unusable shortcut, such as "F" without a modifier, or the
    // same one for two actions.
    auto map = parse_shortcut_config(*saved);
    if (map) return {std::move(*saved), std::move(*map)};
    // The path is known to be set here, because a configuration is only ever read after it.
    reject_data_file(*file, "Saved shortcut \"" + map.error().accelerator + "\" for " +
                                std::string(shortcut_action_name(map.error().action)) + " is invalid (" +
                                map.error().message + "); using the default shortcuts");
  }
  ShortcutConfig defaults = default_shortcuts();
  auto map = parse_shortcut_config(defaults);
  // Should the defaults themselves fail to parse, the program starts with an empty map, and so
  // with no shortcuts in the returned actions, instead of reading a result that is not there.
  return {std::move(defaults), map ? std::move(*map) : ShortcutMap{}};
}

}  // namespace quillora
