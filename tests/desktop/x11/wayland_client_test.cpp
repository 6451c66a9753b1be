// The test application as a Wayland client of a compositor inside the
// session's X display: it gets the keyboard focus, and keys typed on the X
// display reach its entry in that display's keyboard layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <utility>

#include "desktop/key_places.h"
#include "desktop/x11/test_app_driver.h"
#include "support/desktop_session.h"
#include "support/eventually.h"
#include "support/wayland_compositor.h"

// Last: Xlib defines names such as None and Bool as macros.
#include "desktop/x11/test_keyboard.h"

namespace quillora::testing {
namespace {

const bool kEnvironments = [] {
  ::testing::AddGlobalTestEnvironment(new DesktopSessionEnvironment);
  ::testing::AddGlobalTestEnvironment(new WaylandCompositorEnvironment);
  return true;
}();

// Presses the key that carries `c` on a US keyboard, by its place, with
// Shift for a capital letter, in whatever layout the display has.
void press_at(Keyboard& keyboard, char c) {
  const bool shifted = c >= 'A' && c <= 'Z';
  std::string code;
  if (c >= 'a' && c <= 'z') code = std::string("Key") + static_cast<char>(c - 'a' + 'A');
  if (shifted) code = std::string("Key") + c;
  if (c >= '0' && c <= '9') code = std::string("Digit") + c;
  for (const auto& [character, name] : {std::pair{' ', "Space"}, std::pair{';', "Semicolon"}, std::pair{',', "Comma"},
                                        std::pair{'[', "BracketLeft"}, std::pair{']', "BracketRight"}}) {
    if (c == character) code = name;
  }
  const KeyPlace* place = key_place_of_code(code);
  ASSERT_NE(place, nullptr) << c;
  Display* display = keyboard.display();
  const auto keycode = static_cast<unsigned>(place->input_code + 8);
  if (shifted) XTestFakeKeyEvent(display, keyboard.code(XK_Shift_L), True, CurrentTime);
  XTestFakeKeyEvent(display, keycode, True, CurrentTime);
  XTestFakeKeyEvent(display, keycode, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, keyboard.code(XK_Shift_L), False, CurrentTime);
  XSync(display, False);
}

std::string text_of(TestAppDriver& app, const std::string& widget) {
  const std::string reply = app.command("text " + widget);
  const auto parsed = nlohmann::json::parse(reply, nullptr, false);
  return parsed.is_string() ? parsed.get<std::string>() : "error: " + reply;
}

TEST(WaylandClient, KeysTypedOnTheXDisplayReachTheFocusedEntryInItsLayout) {
  TestAppDriver app(as_wayland_client({X11_TEST_APP}));
  ASSERT_TRUE(app.wait_ready()) << "the Wayland client never got the keyboard focus";
  // The X11-only command says so; the others work as on X11.
  EXPECT_EQ(app.command("wm-pid right"), "error: no X11 window");
  EXPECT_EQ(app.command("pid"), std::to_string(app.pid()));
  EXPECT_TRUE(app.command("frame").starts_with("0 0 ")) << "a Wayland client knows no place on the screen";

  Keyboard keyboard;
  struct Case {
    const char* name;
    // The layouts of the X display, and the group locked.
    const char* layouts;
    unsigned group;
    // Keys of the US keyboard, by the character they carry there.
    std::string keys;
    std::string typed;
  };
  const Case cases[] = {
      {"English", "us,th", 0, "Hello, world; [ok]", "Hello, world; [ok]"},
      // Kedmanee: "l;ylfu" is สวัสดี, marks included; Shift gives ฉ.
      {"Thai, the group locked", "us,th", 1, "l;ylfu C", "สวัสดี ฉ"},
      {"Thai, the only layout", "th", 0, "l;ylfu C", "สวัสดี ฉ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(app.command("set entry \"\""), "ok");
    ChildProcess setxkbmap({"setxkbmap", "-layout", c.layouts});
    ASSERT_EQ(setxkbmap.wait(), 0);
    keyboard.lock_group(c.group);
    for (const char key : c.keys) press_at(keyboard, key);
    EXPECT_TRUE(eventually([&] { return text_of(app, "entry") == c.typed; })) << text_of(app, "entry");
  }
  keyboard.lock_group(0);
  ChildProcess setxkbmap({"setxkbmap", "-layout", "us,th"});
  EXPECT_EQ(setxkbmap.wait(), 0);
}

}  // namespace
}  // namespace quillora::testing
