/*
 * Checks the shortcut code without an app: accelerator text becomes a Shortcut, six of them become
 * a map from combination to action, and a configuration goes to and from JSON and the file on
 * disk. The stages are separate: reading JSON checks the shape alone, and accelerators are checked
 * when the map is built. That is why some tests store texts that no keyboard could produce.
 * Start-up loading joins the stages and falls back to the defaults when one of them fails.
 */
#include "app/shortcuts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "support/diag_capture.h"
#include "support/temp_home.h"

namespace quillora {
namespace {

using testing::DiagCapture;
using testing::NoHome;
using testing::TempHome;

constexpr ShortcutModifiers kCmd{.command = true};
constexpr ShortcutModifiers kCmdShift{.command = true, .shift = true};
constexpr ShortcutModifiers kCtrl{.control = true};
constexpr ShortcutModifiers kOpt{.option = true};

// Ends of messages. The tests put the quoted accelerator or the title of the action in front.
const std::string kNeedsModifier = "ต้องมีปุ่ม Modifier เช่น Super หรือ Ctrl";
const std::string kNeedsCmdCtrlOption = "คีย์ลัดต้องมี Super, Ctrl หรือ Alt อย่างน้อย 1 ปุ่ม";
// The text names Super+Shift+← whatever modifiers were given, so "ctrl+arrowleft" gets it too.
const std::string kReservedLeft = "คีย์ลัด Super+Shift+← สงวนไว้สำหรับระบบอ่านข้อความ";

// The last part is the key and those before it are modifiers. Letter case and surrounding white
// space do not matter, Unicode spaces included. An empty part is skipped, so "Cmd++F" equals
// "Cmd+F", and a repeated modifier counts once.
TEST(ParseAccelerator, AcceptsEverySpellingOfModifiersAndKeys) {
  struct Case {
    std::string text;
    ShortcutModifiers modifiers;
    // The name of the key rather than the character: "f" gives "KeyF", "0" gives "Digit0" and "["
    // gives "BracketLeft".
    std::string code;
  };
  const std::vector<Case> cases = {
      {"Cmd+Shift+F", kCmdShift, "KeyF"},
      {" cmd + shift + f ", kCmdShift, "KeyF"},
      {"Shift+Command+f", kCmdShift, "KeyF"},
      {"super+SHIFT+F", kCmdShift, "KeyF"},
      {"Meta+Shift+Shift+f", kCmdShift, "KeyF"},
      {"Cmd++F", kCmd, "KeyF"},
      {"\u3000Cmd\u00a0+\tz", kCmd, "KeyZ"},
      {"Control+0", kCtrl, "Digit0"},
      {"ctrl+9", kCtrl, "Digit9"},
      {"Alt+a", kOpt, "KeyA"},
      {"opt+Shift+a", ShortcutModifiers{.option = true, .shift = true}, "KeyA"},
      {"OPTION+Cmd+a", ShortcutModifiers{.command = true, .option = true}, "KeyA"},
      {"Cmd+Shift+[", kCmdShift, "BracketLeft"},
      {"Cmd+bracketLeft", kCmd, "BracketLeft"},
      {"Cmd+]", kCmd, "BracketRight"},
      {"Cmd+BracketRight", kCmd, "BracketRight"},
      {"Cmd+'", kCmd, "Quote"},
      {"Cmd+quote", kCmd, "Quote"},
      {"Cmd+,", kCmd, "Comma"},
      {"Cmd+Comma", kCmd, "Comma"},
      {"Cmd+-", kCmd, "Minus"},
      {"Cmd+minus", kCmd, "Minus"},
      {"Cmd+.", kCmd, "Period"},
      {"Cmd+PERIOD", kCmd, "Period"},
      {"Cmd+/", kCmd, "Slash"},
      {"Cmd+slash", kCmd, "Slash"},
      {"Cmd+;", kCmd, "Semicolon"},
      {"Cmd+Semicolon", kCmd, "Semicolon"},
      {"Cmd+=", kCmd, "Equal"},
      {"Cmd+equal", kCmd, "Equal"},
      {"Cmd+\\", kCmd, "Backslash"},
      {"Cmd+backslash", kCmd, "Backslash"},
      {"Cmd+`", kCmd, "Backquote"},
      {"Cmd+Backquote", kCmd, "Backquote"},
      {"Cmd+Shift+space", kCmdShift, "Space"},
      {"Ctrl+f12", kCtrl, "F12"},
      {"Cmd+F1", kCmd, "F1"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_accelerator(c.text);
    // The text after << is evaluated only when the check fails, which is when there is an error to
    // read.
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(*parsed, (Shortcut{c.modifiers, c.code})) << c.text;
    // The name a log line gives a shortcut reads back as the same shortcut.
    EXPECT_EQ(parse_accelerator(shortcut_text(*parsed)), parsed) << c.text;
  }
}

TEST(ShortcutText, NamesTheKeysAsALinuxDesktopDoes) {
  // Modifiers come out in the fixed order Super, Ctrl, Alt, Shift. The key is shown by its
  // character or name, without the "Key" or "Digit" of its code.
  const std::vector<std::pair<Shortcut, std::string>> cases = {
      {{kCmdShift, "KeyK"}, "Super+Shift+K"},
      {{{.command = true, .control = true, .option = true, .shift = true}, "BracketLeft"}, "Super+Ctrl+Alt+Shift+["},
      {{kCtrl, "Digit0"}, "Ctrl+0"},
      {{kOpt, "Space"}, "Alt+Space"},
      {{kCmd, "F12"}, "Super+F12"},
      {{kCmd, "Backslash"}, "Super+\\"},
  };
  for (const auto& [shortcut, text] : cases) EXPECT_EQ(shortcut_text(shortcut), text);
}

// The rules run in this order: at least two parts that are not empty, known modifiers, one
// modifier besides Shift, not the left arrow, and a supported key. "Fn+Shift+F" breaks the second
// and the third and is told about Fn.
TEST(ParseAccelerator, RefusesWithTheMessageOfTheFirstRuleBroken) {
  // "Cmd+" has one part left once the empty one is dropped, so it lacks a modifier. In "Cmd+Shift"
  // the last part is taken as the key, so Shift is refused as a key. Function keys outside F1 to
  // F12 are refused, and so is ':', although ';' is accepted.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "คีย์ลัด \"\" " + kNeedsModifier},
      {"   ", "คีย์ลัด \"   \" " + kNeedsModifier},
      {"F", "คีย์ลัด \"F\" " + kNeedsModifier},
      {"Cmd+", "คีย์ลัด \"Cmd+\" " + kNeedsModifier},
      {"+F", "คีย์ลัด \"+F\" " + kNeedsModifier},
      {"Cmd+Fn+F", "ไม่รู้จักปุ่ม Modifier \"Fn\""},
      {"Hyper+Shift+F", "ไม่รู้จักปุ่ม Modifier \"Hyper\""},
      {"Shift+F", kNeedsCmdCtrlOption},
      {"Shift+Left", kNeedsCmdCtrlOption},  // the modifier rule comes first
      {"Fn+Shift+F", "ไม่รู้จักปุ่ม Modifier \"Fn\""},
      {"Cmd+Shift+Left", kReservedLeft},
      {"ctrl+arrowleft", kReservedLeft},
      {"Option+LEFT", kReservedLeft},
      {"Cmd+Shift", "ไม่รองรับปุ่ม \"Shift\""},
      {"Cmd+Shift+Tab", "ไม่รองรับปุ่ม \"Tab\""},
      {"Cmd+F13", "ไม่รองรับปุ่ม \"F13\""},
      {"Cmd+F0", "ไม่รองรับปุ่ม \"F0\""},
      {"Cmd+ArrowRight", "ไม่รองรับปุ่ม \"ArrowRight\""},
      {"Cmd+:", "ไม่รองรับปุ่ม \":\""},
      {"Cmd+ab", "ไม่รองรับปุ่ม \"ab\""},
      {"Cmd+ก", "ไม่รองรับปุ่ม \"ก\""},
  };
  for (const auto& [text, message] : cases) {
    const auto parsed = parse_accelerator(text);
    // Stops the test before error() is read from a result that holds a value.
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error(), message) << text;
  }
}

TEST(ParseShortcutConfig, MapsTheDefaultsToTheSixActions) {
  const auto map = parse_shortcut_config(default_shortcuts());
  ASSERT_TRUE(map.has_value());
  // The combination is the map's key, which suits looking up a pressed shortcut and leaves room
  // for one action per combination.
  const ShortcutMap expected = {
      {{kCmdShift, "KeyF"}, ShortcutAction::Fix},           {{kCmdShift, "KeyM"}, ShortcutAction::FixMax},
      {{kCmdShift, "KeyL"}, ShortcutAction::Layout},        {{kCmdShift, "BracketLeft"}, ShortcutAction::HighlightPrev},
      {{kCmdShift, "KeyU"}, ShortcutAction::Undo},          {{kCmdShift, "KeyK"}, ShortcutAction::Keymap},
  };
  EXPECT_EQ(*map, expected);
}

// Keys are taken in the order fix, fix_max, layout, highlight_prev, undo, keymap, and the first
// failure ends the work. The error carries the message, the action and the text that failed.
TEST(ParseShortcutConfig, ReportsOnlyTheFirstFailureInKeyOrder) {
  struct Case {
    ShortcutConfig config;
    ShortcutAction action;
    std::string message;
  };
  // Starts from the valid defaults so that a case contains no faults but its own. The parameter is
  // generic because every lambda has its own type.
  auto with = [](auto change) {
    ShortcutConfig config = default_shortcuts();
    change(config);
    return config;
  };
  // A parse failure is prefixed with the Thai title of its action.
  const std::vector<Case> cases = {
      {with([](ShortcutConfig& c) {
         // Two faults in one configuration: the one for fix is reported because fix is read before
         // layout.
         c.fix = "Cmd+Tab";
         c.layout = "F";
       }),
       ShortcutAction::Fix, "แก้คำ: ไม่รองรับปุ่ม \"Tab\""},
      {with([](ShortcutConfig& c) { c.fix_max = "F"; }), ShortcutAction::FixMax,
       "แก้คำด้วย AI(Max): คีย์ลัด \"F\" " + kNeedsModifier},
      {with([](ShortcutConfig& c) { c.layout = "Cmd+Fn+L"; }), ShortcutAction::Layout,
       "สลับภาษา: ไม่รู้จักปุ่ม Modifier \"Fn\""},
      {with([](ShortcutConfig& c) { c.highlight_prev = "Shift+["; }), ShortcutAction::HighlightPrev,
       "เลือกคำก่อนหน้า: " + kNeedsCmdCtrlOption},
      {with([](ShortcutConfig& c) { c.undo = "Cmd+Shift+Left"; }), ShortcutAction::Undo, "ย้อนกลับ: " + kReservedLeft},
      {with([](ShortcutConfig& c) { c.keymap = "Cmd+Shift+F13"; }), ShortcutAction::Keymap,
       "แป้นไทยลอย: ไม่รองรับปุ่ม \"F13\""},
      // A duplicate names the later shortcut by the desktop's key names, without a title.
      {with([](ShortcutConfig& c) { c.undo = "shift+cmd+f"; }), ShortcutAction::Undo,
       "คีย์ลัด \"Super+Shift+F\" ซ้ำกับคำสั่งอื่น"},
      {with([](ShortcutConfig& c) {
         // Layout takes the combination of fix_max and keymap is unreadable. The duplicate is
         // reported, so duplicates are looked for as each key is read and not after all six have
         // parsed.
         c.layout = "Cmd+Shift+M";
         c.keymap = "Cmd+Tab";
       }),
       ShortcutAction::Layout, "คีย์ลัด \"Super+Shift+M\" ซ้ำกับคำสั่งอื่น"},
  };
  for (const auto& c : cases) {
    const auto map = parse_shortcut_config(c.config);
    ASSERT_FALSE(map.has_value()) << c.message;
    EXPECT_EQ(map.error().message, c.message);
    EXPECT_EQ(map.error().action, c.action) << c.message;
    // The error keeps the text as configured, such as "shift+cmd+f", while the message may show
    // the normal form.
    EXPECT_EQ(map.error().accelerator, accelerator_of(c.config, c.action));
  }
}

TEST(ShortcutConfigJson, ReadsBothFormsWithDefaultsForMissingKeys) {
  ShortcutConfig only_fix = default_shortcuts();
  only_fix.fix = "Cmd+Shift+G";
  // Unknown keys are ignored whatever their type, so the number 5 does no harm here.
  EXPECT_EQ(shortcut_config_from_json(Json{{"fix", "Cmd+Shift+G"}, {"other", 5}}), only_fix);
  EXPECT_EQ(shortcut_config_from_json(Json::object()), default_shortcuts());
  EXPECT_EQ(shortcut_config_from_json(Json::array()), default_shortcuts());
  // Keys match exactly.
  EXPECT_EQ(shortcut_config_from_json(Json{{"Fix", "Cmd+G"}}), default_shortcuts());

  // "a" is not a usable accelerator, yet it is read: this stage asks only for strings.
  ShortcutConfig three = default_shortcuts();
  three.fix = "a";
  three.fix_max = "b";
  three.layout = "c";
  EXPECT_EQ(shortcut_config_from_json(Json{"a", "b", "c"}), three);

  const ShortcutConfig all = {"1", "2", "3", "4", "5", "6"};
  EXPECT_EQ(shortcut_config_from_json(Json{"1", "2", "3", "4", "5", "6"}), all);
}

// Too many elements are refused, although too few are filled up with defaults. A null counts as a
// value of the wrong type and not as a missing key.
TEST(ShortcutConfigJson, RefusesOtherShapes) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{"1", "2", "3", "4", "5", "6", "7"}, "invalid length 7, expected struct ShortcutConfig with 6 elements"},
      {Json{"1", 2}, "invalid type: integer `2`, expected a string"},
      {Json{{"undo", nullptr}}, "invalid type: null, expected a string"},
      {Json(5), "invalid type: integer `5`, expected struct ShortcutConfig"},
      {Json("Cmd+F"), R"(invalid type: string "Cmd+F", expected struct ShortcutConfig)"},
      {Json(nullptr), "invalid type: null, expected struct ShortcutConfig"},
  };
  for (const auto& [value, reason] : cases) {
    const auto config = shortcut_config_from_json(value);
    // Must hold before error() may be read below.
    ASSERT_FALSE(config.has_value()) << value.dump();
    EXPECT_EQ(config.error(), reason);
  }
}

TEST(ShortcutConfigJson, WritesTheObjectFormInKeyOrder) {
  // Comparing the text and not the parsed value is what fixes the order of the keys.
  EXPECT_EQ(dump_compact(shortcut_config_to_json(default_shortcuts())),
            R"({"fix":"Cmd+Shift+F","fix_max":"Cmd+Shift+M","layout":"Cmd+Shift+L",)"
            R"("highlight_prev":"Cmd+Shift+[","undo":"Cmd+Shift+U","keymap":"Cmd+Shift+K"})");
}

TEST(ShortcutFile, TextIsPrettyWithoutFinalLineBreak) {
  EXPECT_EQ(shortcut_file_text(default_shortcuts()),
            "{\n"
            "  \"fix\": \"Cmd+Shift+F\",\n"
            "  \"fix_max\": \"Cmd+Shift+M\",\n"
            "  \"layout\": \"Cmd+Shift+L\",\n"
            "  \"highlight_prev\": \"Cmd+Shift+[\",\n"
            "  \"undo\": \"Cmd+Shift+U\",\n"
            "  \"keymap\": \"Cmd+Shift+K\"\n"
            "}");
  ShortcutConfig odd = default_shortcuts();
  odd.fix = "ปุ่ม \"แก้\"\\";
  odd.keymap = "Cmd+\u00e9\t";
  EXPECT_EQ(shortcut_file_text(odd),
            "{\n"
            "  \"fix\": \"ปุ่ม \\\"แก้\\\"\\\\\",\n"
            "  \"fix_max\": \"Cmd+Shift+M\",\n"
            "  \"layout\": \"Cmd+Shift+L\",\n"
            "  \"highlight_prev\": \"Cmd+Shift+[\",\n"
            "  \"undo\": \"Cmd+Shift+U\",\n"
            "  \"keymap\": \"Cmd+\u00e9\\t\"\n"
            "}");
  // Reading the text back gives the same strings, so nothing is lost in escaping, and reading does
  // not object to accelerators that would not parse.
  EXPECT_EQ(shortcut_config_from_file_text(shortcut_file_text(odd)), odd);
}

TEST(ShortcutFile, ReadsOnlyWholeValidConfigurations) {
  ShortcutConfig undo_changed = default_shortcuts();
  undo_changed.undo = "Ctrl+Z";
  // The whole text must be one JSON value: white space around it is fine, a trailing "x" or a
  // second object is not. Repeating a known key is refused because it leaves two answers for one
  // shortcut, while repeating an unknown one does not matter. The byte 0xff is never valid UTF-8,
  // so that text is refused too.
  const std::vector<std::pair<std::string, std::optional<ShortcutConfig>>> cases = {
      {R"({"undo": "Ctrl+Z"})", undo_changed},
      {"  {\"undo\":\"Ctrl+Z\", \"extra\": [1, {\"undo\": 1}]}\n\t", undo_changed},
      {"[]", default_shortcuts()},
      {"{}", default_shortcuts()},
      {"not json", std::nullopt},
      {"", std::nullopt},
      {R"({"undo": "Ctrl+Z"} x)", std::nullopt},
      {R"({"undo": "Ctrl+Z"}{})", std::nullopt},
      {R"({"undo": "Ctrl+Z", "undo": "Ctrl+Y"})", std::nullopt},
      {R"({"other": 1, "other": 2})", default_shortcuts()},
      {R"(["1","2","3","4","5","6","7"])", std::nullopt},
      {"42", std::nullopt},
      {"{\"undo\": \"\xff\"}", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(shortcut_config_from_file_text(text), expected) << text;
  }
}

TEST(ShortcutFile, SavesWholeIntoThePrivateDataFolder) {
  TempHome home;
  ShortcutConfig config = default_shortcuts();
  // Saving does not validate: a Thai letter is no supported key, but it shows that text outside
  // ASCII reaches the disk unchanged.
  config.layout = "Ctrl+ก";
  ASSERT_TRUE(save_shortcut_file(config));
  const auto path = home.data_folder() / "shortcuts.json";
  EXPECT_EQ(read_file(path), shortcut_file_text(config));
  // The mask keeps the nine read, write and execute bits, so the check is for mode 0700: the owner
  // has full access and nobody else has any.
  EXPECT_EQ(std::filesystem::status(home.data_folder()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // Saving again over an existing file must replace its content and leave nothing of the old text.
  ASSERT_TRUE(save_shortcut_file(default_shortcuts()));
  EXPECT_EQ(read_file(path), shortcut_file_text(default_shortcuts()));
}

TEST(ShortcutFile, SaveFailuresAreThaiMessages) {
  {
    // Kept in its own block so that the missing home ends before the temporary one below is set
    // up.
    NoHome no_home;
    EXPECT_EQ(save_shortcut_file(default_shortcuts()).error(), "หาโฟลเดอร์ HOME ไม่เจอ");
  }
  TempHome home;
  // A file where the folder should be.
  std::ofstream(home.path() / ".local") << "x";
  // The data folder lies below .local, and a plain file in the middle of a path makes creating
  // folders fail with ENOTDIR.
  EXPECT_EQ(save_shortcut_file(default_shortcuts()).error(), "สร้างโฟลเดอร์ไม่สำเร็จ: " + system_error_text(ENOTDIR));

  // Clears the first obstacle, so the folder can be made and the next failure comes from writing
  // the file itself.
  std::filesystem::remove(home.path() / ".local");
  std::filesystem::create_directories(home.data_folder() / "shortcuts.json");
  // An entry inside keeps the directory from being empty, so a file cannot take its place.
  std::ofstream(home.data_folder() / "shortcuts.json" / "keep") << "x";
  const auto saved = save_shortcut_file(default_shortcuts());
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("บันทึกคีย์ลัดไม่สำเร็จ: ")) << saved.error();
}

// Loading never fails: it returns a usable configuration together with its map of actions. A
// missing file is ordinary and logs nothing, while a rejected one gives a single line and a copy
// under the name ending in .invalid.
TEST(StartupShortcuts, FallsBackToTheDefaultsAndKeepsARejectedFileBesideItself) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // none: no file
    ShortcutConfig expected;
    // The start of the one line logged when the file is rejected; none when
    // it is not.
    std::optional<std::string> rejected;
  };
  ShortcutConfig undo_changed = default_shortcuts();
  undo_changed.undo = "Ctrl+Z";
  // The leading space marks the messages that follow the path of the file. The check below looks
  // for it to decide whether to put the path in front.
  const std::string not_valid = " is not a valid shortcut configuration; using the default shortcuts";
  // The 100000 opening brackets must end in an ordinary rejection, however deep the nesting. The
  // last case is valid JSON with a bad accelerator, so its line names the shortcut and not the
  // file.
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, default_shortcuts(), std::nullopt},
      {"extra key", R"({"undo": "Ctrl+Z", "theme": "dark"})", undo_changed, std::nullopt},
      {"missing key", R"({"undo": "Ctrl+Z"})", undo_changed, std::nullopt},
      {"not json", "{oops", default_shortcuts(), not_valid},
      {"seven elements", R"(["1","2","3","4","5","6","7"])", default_shortcuts(), not_valid},
      {"a number", "7", default_shortcuts(), not_valid},
      {"duplicated key", R"({"undo": "Ctrl+Z", "undo": "Ctrl+Y"})", default_shortcuts(), not_valid},
      {"too deep", std::string(100000, '['), default_shortcuts(), not_valid},
      {"invalid accelerator", R"({"undo": "Cmd+Tab"})", default_shortcuts(),
       "Saved shortcut \"Cmd+Tab\" for Undo is invalid (ย้อนกลับ: ไม่รองรับปุ่ม \"Tab\"); using the default shortcuts"},
  };
  for (const auto& c : cases) {
    // A new home for every case, so no saved or kept file carries over to the next.
    TempHome home;
    const auto file = home.data_folder() / "shortcuts.json";
    const auto kept = home.data_folder() / "shortcuts.json.invalid";
    // Without a file the data folder is not created either, so loading also has to cope with a
    // missing folder.
    if (c.file) {
      std::filesystem::create_directories(home.data_folder());
      std::ofstream(file) << *c.file;
      // A rejected file of an earlier start is replaced by the newer one.
      std::ofstream(kept) << "older";
    }
    // Starts after the files are prepared, so the captured lines come from loading.
    DiagCapture diag;
    const LoadedShortcuts loaded = load_startup_shortcuts();
    EXPECT_EQ(loaded.config, c.expected) << c.name;
    // The map must belong to the configuration returned. After a rejection it is built from the
    // defaults and not from the part of the file that could be read.
    EXPECT_EQ(loaded.actions, parse_shortcut_config(c.expected).value()) << c.name;
    if (c.rejected) {
      const std::string prefix = c.rejected->starts_with(" ") ? file.string() + *c.rejected : *c.rejected;
      EXPECT_EQ(diag.lines(),
                std::vector<std::string>{"[Quillora] " + prefix + "; the file is kept as " + kept.string() + "\n"})
          << c.name;
      // The kept copy holds the rejected text exactly, which also shows that "older" was replaced.
      EXPECT_EQ(read_file(kept), c.file) << c.name;
    } else {
      EXPECT_TRUE(diag.lines().empty()) << c.name;
    }
    // Loading only reads.
    EXPECT_EQ(read_file(file), c.file) << c.name;
  }
  // Without a home there is no path to read from, and loading still returns the defaults.
  NoHome no_home;
  EXPECT_EQ(load_startup_shortcuts().config, default_shortcuts());
}

}  // namespace
}  // namespace quillora
