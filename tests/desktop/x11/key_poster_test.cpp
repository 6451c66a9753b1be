// Keys out: posted keys and typed text arrive in the test application as
// typed, whatever the active layout, and the keyboard map is left as it was.
#include "desktop/x11/key_poster.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/x11/test_app_driver.h"
#include "support/desktop_session.h"
#include "support/eventually.h"

// Last: Xlib defines names such as None and Bool as macros.
#include "desktop/x11/test_keyboard.h"

namespace quillora::x11 {
namespace {

using quillora::testing::Keyboard;
using quillora::testing::TestAppDriver;

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new quillora::testing::DesktopSessionEnvironment);

std::string json_text(const std::string& text) { return nlohmann::json(text).dump(); }

int empty_keycodes(Display* display) {
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display, &min, &max);
  int per_key = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per_key);
  int empty = 0;
  for (int code = 0; code <= max - min; ++code) {
    bool none = true;
    for (int i = 0; i < per_key; ++i) none = none && map[code * per_key + i] == NoSymbol;
    empty += none ? 1 : 0;
  }
  XFree(map);
  return empty;
}

class KeyPosterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.wait_ready());
    // A test machine may be loaded enough to keep the application from
    // reading a key within the usual delay.
    auto opened = KeyPoster::open(real_clock(), KeyPosterOptions{.restore_delay = std::chrono::milliseconds(300)});
    ASSERT_TRUE(opened) << opened.error();
    poster = std::move(*opened);
  }

  // Types a key that marks the end, so the text is read after all came in.
  std::string text_after_typing(const std::string& widget) {
    EXPECT_TRUE(poster->type_text("|"));
    EXPECT_TRUE(app.wait_for("! key bar")) << ::testing::PrintToString(app.seen());
    std::string text = nlohmann::json::parse(app.command("text " + widget)).get<std::string>();
    if (!text.empty() && text.back() == '|') text.pop_back();
    return text;
  }

  TestAppDriver app;
  std::unique_ptr<KeyPoster> poster;
  Keyboard keyboard;
};

TEST_F(KeyPosterTest, TypesTextIntactInAnyLayoutAndRestoresTheKeyboardMap) {
  const int empty_before = empty_keycodes(keyboard.display());
  struct Case {
    unsigned group;
    std::string text;
  };
  const Case cases[] = {
      {0, "สวัสดีครับ "},
      // More distinct characters than spare keys, a repeated one, Latin-1,
      // a line feed and a character above U+FFFF.
      {0, "The quick brown fox, ข้าวผัด\nnaïve 😀 jumps over ฤๅษี"},
      // The Thai layout active: the text comes out as given all the same.
      {1, "abc ABC ก"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(app.command("set view \"\""), "ok");
    ASSERT_EQ(app.command("focus view"), "ok");
    keyboard.lock_group(c.group);
    ASSERT_TRUE(poster->type_text(c.text));
    EXPECT_EQ(text_after_typing("view"), c.text);
  }
  // Control characters type their keys: a backspace takes the character
  // before it back.
  ASSERT_EQ(app.command("set view \"\""), "ok");
  ASSERT_TRUE(poster->type_text("ab\bc\td"));
  EXPECT_EQ(text_after_typing("view"), "ac\td");
  keyboard.lock_group(0);
  // Each spare key is given back once no application may still read it.
  EXPECT_TRUE(quillora::testing::eventually([&] { return empty_keycodes(keyboard.display()) == empty_before; }));
}

TEST_F(KeyPosterTest, PostsKeysWithTheModifiersAskedFor) {
  ASSERT_EQ(app.command("set view " + json_text("hello world")), "ok");
  ASSERT_EQ(app.command("focus view"), "ok");
  const auto a = poster->keycode_for(XK_a);
  ASSERT_TRUE(a);
  // Control+A selects everything, Shift+A types a capital over it.
  for (const Modifiers& modifiers : {Modifiers{.control = true}, Modifiers{.shift = true}}) {
    ASSERT_TRUE(poster->post_key(*a, true, modifiers));
    ASSERT_TRUE(poster->post_key(*a, false, modifiers));
  }
  EXPECT_EQ(text_after_typing("view"), "A");
  // The modifiers pressed for the keys were let go.
  EXPECT_EQ(poster->held_modifiers(), Modifiers{});

  // A key posted without modifiers carries none while the user holds Shift,
  // and the user's Shift still stands after it.
  ASSERT_EQ(app.command("set entry " + json_text("abcd")), "ok");
  ASSERT_EQ(app.command("focus entry"), "ok");
  ASSERT_EQ(app.command("select entry 4 4"), "ok");
  const auto left = poster->keycode_for(XK_Left);
  ASSERT_TRUE(left);
  keyboard.hold(XK_Shift_L, true);
  ASSERT_TRUE(poster->post_key(*left, true, Modifiers{}));
  ASSERT_TRUE(poster->post_key(*left, false, Modifiers{}));
  EXPECT_EQ(poster->held_modifiers(), Modifiers{.shift = true});
  keyboard.hold(XK_Shift_L, false);
  EXPECT_TRUE(quillora::testing::eventually([&] { return app.command("selection entry") == "3 3"; }))
      << app.command("selection entry");
}

TEST_F(KeyPosterTest, ReportsTheModifiersTheUserHolds) {
  EXPECT_EQ(poster->held_modifiers(), Modifiers{});
  keyboard.hold(XK_Shift_L, true);
  keyboard.hold(XK_Super_L, true);
  EXPECT_EQ(poster->held_modifiers(), (Modifiers{.shift = true, .super = true}));
  keyboard.hold(XK_Super_L, false);
  keyboard.hold(XK_Shift_L, false);
  EXPECT_EQ(poster->held_modifiers(), Modifiers{});
}

}  // namespace
}  // namespace quillora::x11
