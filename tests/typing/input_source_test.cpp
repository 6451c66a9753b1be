#include "typing/input_source.h"

#include <gtest/gtest.h>

#include "support/diag_capture.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

TEST(LayoutLanguageAfterFix, FollowsTheScriptOfTheLastWordsOnly) {
  struct Case {
    const char* typed;
    const char* replacement;
    std::optional<std::string_view> language;
  };
  const Case cases[] = {
      {"l;ylfu", "สวัสดี", "th"},        // six Latin characters became Thai
      {"hello l;ylfu", "hello สวัสดี", "th"},  // only the last words count
      {"x", "ก", std::nullopt},           // one Latin letter
      {"สวัสดี", "สวัสดีครับ", std::nullopt},  // Thai to Thai
      {"helo", "hello", std::nullopt},    // English to English
      {"aก", "กข", std::nullopt},         // a mixed typed word
      {"แอำสส", "hello", "en"},           // Thai-looking letters became English
      {"ก", "hello", std::nullopt},       // one Thai character
      {"1234", "กขคง", std::nullopt},     // no Latin letter typed
      {"l;", "สวัส1", "th"},              // punctuation counts as a character, a digit is no Latin letter
      {"ab", "ก1", std::nullopt},         // one Thai character in the replacement
      {"  ", "สวัสดี", std::nullopt},     // no typed word
      {"l;ylfu  ", "สวัสดี\n", "th"},     // trailing white space is not a word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(layout_language_after_fix(c.typed, c.replacement), c.language);
  }
}

TEST(SelectInputSource, PrefersAnExactIdThenTheFirstLayoutThatLooksLikeTheLanguage) {
  struct Case {
    std::vector<std::string> enabled;
    const char* language;
    std::optional<std::string> selected;
    const char* logged = "";  // the layout as the log names it
  };
  const Case cases[] = {
      {{"com.apple.keylayout.British", "com.apple.keylayout.ABC"}, "en", "com.apple.keylayout.ABC",
       "com.apple.keylayout.ABC"},
      {{"com.apple.keylayout.US", "com.apple.keylayout.ABC"}, "en", "com.apple.keylayout.US", "us"},
      {{"com.apple.keylayout.Canadian", "com.apple.keylayout.British"}, "en", "com.apple.keylayout.Canadian",
       "com.apple.keylayout.Canadian"},
      {{"com.apple.keylayout.Thai-Pattachote"}, "th", "com.apple.keylayout.Thai-Pattachote",
       "com.apple.keylayout.Thai-Pattachote"},
      {{"com.apple.keylayout.Thai-Pattachote", "com.apple.keylayout.Thai"}, "th", "com.apple.keylayout.Thai", "th"},
      // Input methods are never chosen, whatever their names say.
      {{"com.apple.inputmethod.Thai", "com.apple.keylayout.US"}, "th", std::nullopt},
      {{"com.apple.keylayout.US"}, "th", std::nullopt},
      {{"com.apple.keylayout.Thai"}, "fr", std::nullopt},
      {{}, "en", std::nullopt},
      // An id longer than can be read is skipped.
      {{"com.apple.keylayout.US" + std::string(240, 'x'), "com.apple.keylayout.British"}, "en",
       "com.apple.keylayout.British", "com.apple.keylayout.British"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + std::string(" among ") + std::to_string(c.enabled.size()));
    ManualClock clock;
    SimDesktop desktop(clock);
    desktop.set_input_sources(c.enabled);
    DiagCapture diag;
    select_input_source(desktop, c.language);
    EXPECT_EQ(desktop.selected_input_source(), c.selected);
    if (c.selected) {
      EXPECT_EQ(diag.lines(),
                (std::vector<std::string>{"[Quillora] Switched keyboard layout to " + std::string(c.logged) + "\n"}));
    } else {
      EXPECT_TRUE(diag.lines().empty());
    }
  }
}

TEST(SwitchLayoutAfterFix, SelectsOnTheMainThreadOnlyWhenTheScriptChanged) {
  TestApp t;
  t.desktop.set_input_sources({"com.apple.keylayout.US", "com.apple.keylayout.Thai"});
  switch_layout_after_fix(t.app, "helo", "hello");
  t.backend.pump_main();
  EXPECT_EQ(t.desktop.selected_input_source(), std::nullopt);

  switch_layout_after_fix(t.app, "l;ylfu", "สวัสดี");
  EXPECT_EQ(t.desktop.selected_input_source(), std::nullopt) << "selected off the main thread";
  t.backend.pump_main();
  EXPECT_EQ(t.desktop.selected_input_source(), "com.apple.keylayout.Thai");
}

}  // namespace
}  // namespace quillora::testing
