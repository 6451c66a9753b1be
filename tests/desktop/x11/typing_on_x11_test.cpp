// The program's typing integration on the real X11 desktop, end to end:
// keys typed with XTest into the test application, the program watching and
// changing its text there, read back through the application's own
// widgets.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/suggest_placement.h"
#include "desktop/x11/program_on_x11.h"
#include "support/eventually.h"
#include "typing/suggestion_state.h"
#include "typing/typing_state.h"

namespace quillora::testing {
namespace {

const bool kEnvironments = (add_program_on_x11_environments(), true);

// สวัสดีคยบ typed on a Kedmanee keyboard: Auto Space makes it สวัสดีครับ.
constexpr const char* kMisspeltKeys = "l;ylfu8p[";
constexpr const char* kMisspelt = "สวัสดีคยบ";
constexpr const char* kFixed = "สวัสดีครับ";

class TypingOnX11 : public ::testing::Test {
 protected:
  // The flows an earlier test started have posted their last key.
  void SetUp() override { ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); })); }

  void use(bool auto_space) {
    AppSettings settings;
    settings.ai_mode = AiMode::OfflineOnly;
    settings.auto_fix_on_space = auto_space;
    settings.ghost_text_enabled = true;
    program.update_settings(settings);
  }
  // A widget emptied and focused, and a word of its own for the tap: an
  // earlier test may have left a word unfinished.
  void start_in(const std::string& widget) {
    program.set_text(widget, "");
    program.focus(widget);
    program.press_key("Left");
  }
  // Spaces until one arrives in the widget's window, then an empty widget.
  void keyboard_reaches(const std::string& widget) {
    ASSERT_TRUE(eventually([&] {
      program.type_keys(" ");
      return eventually([&] { return program.text_of(widget) != ""; }, std::chrono::milliseconds(100));
    }));
    program.set_text(widget, "");
  }
  std::size_t emitted(std::string_view name) { return program.backend().events_named(name).size(); }
  bool text_becomes(const std::string& widget, const std::string& text) {
    return eventually([&] { return program.text_of(widget) == text; });
  }
  std::string clipboard() {
    return nlohmann::json::parse(program.target().command("clipboard")).get<std::string>();
  }

  ProgramOnX11& program = ProgramOnX11::get();
};

TEST_F(TypingOnX11, AutoSpaceFixesTheWordAtTheLowLevelAndTheUndoShortcutPutsItBack) {
  use(true);
  start_in("view");
  program.lock_group(1);
  const std::size_t glows = emitted("glow-show");
  program.type_keys(std::string(kMisspeltKeys) + " ");

  EXPECT_TRUE(text_becomes("view", std::string(kFixed) + " ")) << program.text_of("view");
  EXPECT_TRUE(eventually([&] { return emitted("glow-show") > glows; }));
  EXPECT_TRUE(eventually([&] {
    for (const EmittedEvent& event : program.backend().events_named("hud-state")) {
      if (event.payload["status"] == "done") return true;
    }
    return false;
  }));

  program.press_shortcut("KeyU");
  EXPECT_TRUE(text_becomes("view", std::string(kMisspelt) + " ")) << program.text_of("view");
}

TEST_F(TypingOnX11, AfterTheWindowItFixedInClosesAutoSpaceFixesInTheNextField) {
  use(true);
  program.lock_group(1);
  ASSERT_EQ(program.target().command("open-dialog"), "ok");
  keyboard_reaches("dialog");
  program.type_keys(std::string(kMisspeltKeys) + " ");
  EXPECT_TRUE(text_becomes("dialog", std::string(kFixed) + " ")) << program.text_of("dialog");

  // The field the program last found is gone with its window.
  ASSERT_EQ(program.target().command("close-dialog"), "ok");
  start_in("view");
  keyboard_reaches("view");
  program.type_keys(std::string(kMisspeltKeys) + " ");
  EXPECT_TRUE(text_becomes("view", std::string(kFixed) + " ")) << program.text_of("view");
}

TEST_F(TypingOnX11, TheLayoutShortcutConvertsAWordTypedInTheWrongLayoutAndSwitchesToThai) {
  use(false);  // only the shortcut converts
  start_in("view");
  program.lock_group(0);
  program.type_keys("l;ylfu");
  ASSERT_TRUE(text_becomes("view", "l;ylfu"));

  program.press_shortcut("KeyL");
  EXPECT_TRUE(text_becomes("view", "สวัสดี")) << program.text_of("view");
  EXPECT_TRUE(eventually([&] { return program.active_group() == 1; }));
}

TEST_F(TypingOnX11, TheFixShortcutFixesTheSelectionAndGivesTheUsersClipboardBack) {
  use(false);
  ASSERT_EQ(program.target().command(R"(copy "the user's")"), "ok");
  start_in("view");
  program.set_text("view", std::string(kMisspelt) + " นะ");
  ASSERT_EQ(program.target().command("select view 0 9"), "ok");

  program.press_shortcut("KeyF");
  EXPECT_TRUE(text_becomes("view", std::string(kFixed) + " นะ")) << program.text_of("view");
  EXPECT_TRUE(eventually([&] { return clipboard() == "the user's"; })) << clipboard();
}

TEST_F(TypingOnX11, NothingInAPasswordFieldIsReadOrChanged) {
  use(true);
  ASSERT_EQ(program.target().command(R"(copy "the user's")"), "ok");
  start_in("password");
  program.lock_group(1);
  const std::size_t glows = emitted("glow-show");
  const std::size_t errors = emitted("fix-error");
  const std::string typed = std::string(kMisspelt) + " ";
  program.type_keys(std::string(kMisspeltKeys) + " ");
  ASSERT_TRUE(text_becomes("password", typed));

  // The fix shortcut finds no text to fix; by then Auto Space has long had
  // its chance.
  program.press_shortcut("KeyF");
  EXPECT_TRUE(eventually([&] { return emitted("fix-error") > errors; }));
  EXPECT_EQ(program.text_of("password"), typed);
  EXPECT_EQ(clipboard(), "the user's");
  EXPECT_EQ(emitted("glow-show"), glows);
}

TEST_F(TypingOnX11, TabTypesTheOfferAndNeverReachesTheApplicationAndWithoutOneItDoes) {
  use(false);
  program.lock_group(0);
  start_in("view");
  program.type_keys("test");
  ASSERT_TRUE(text_becomes("view", "test"));
  // The offer answers the last key the tap counted.
  ASSERT_TRUE(eventually([] { return TAP_STATE().load()->copy_word_buffer() == "test"; }))
      << TAP_STATE().load()->copy_word_buffer() << " / " << program.text_of("view");

  program.target().forget_seen();
  set_suggestion_state(
      SuggestionState{.insert = "ing", .options = {"ing"}, .seq = EVENT_SEQ().load(), .is_phrase = false});
  program.press_key("Tab");
  EXPECT_TRUE(text_becomes("view", "testing")) << program.text_of("view");
  for (const std::string& line : program.target().seen()) EXPECT_NE(line, "! key Tab");

  // The offer is gone with the accept: the next Tab is the application's.
  ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  program.press_key("Tab");
  EXPECT_TRUE(program.target().wait_for("! key Tab"));
  EXPECT_TRUE(text_becomes("view", "testing\t")) << program.text_of("view");
}

TEST_F(TypingOnX11, ACompletionIsOfferedBesideTheCaretAndTabTypesIt) {
  use(false);
  program.lock_group(1);
  start_in("view");
  const std::size_t shown = emitted("suggest-show");
  program.type_keys("l;yl");  // สวัส
  ASSERT_TRUE(text_becomes("view", "สวัส")) << program.text_of("view");
  // The tap sees the keys after the application: the offer wanted answers
  // the last key, once the tap has counted it.
  ASSERT_TRUE(eventually([] { return TAP_STATE().load()->copy_word_buffer() == "สวัส"; }));
  ASSERT_TRUE(eventually([&] {
    const std::optional<SuggestionState> current = snapshot_suggestion_state();
    return emitted("suggest-show") > shown && current && current->seq == EVENT_SEQ().load();
  }));
  const std::optional<SuggestionState> offer = snapshot_suggestion_state();
  ASSERT_TRUE(offer && !offer->insert.empty());
  // Placed by the typed text's own place on the screen, as the application tells it.
  EXPECT_EQ(SUGGEST_PLACEMENT().snapshot().kind, SuggestPlacement::Kind::Exact);

  program.target().forget_seen();
  program.press_key("Tab");
  EXPECT_TRUE(text_becomes("view", "สวัส" + offer->insert)) << program.text_of("view");
  ASSERT_TRUE(eventually([] { return !FIX_IN_PROGRESS().load(); }));
  for (const std::string& line : program.target().seen()) EXPECT_NE(line, "! key Tab");
}

}  // namespace
}  // namespace quillora::testing
