// The test application as a Wayland client of a compositor inside the
// session's X display: it gets the keyboard focus, and keys typed on the X
// display reach its entry in that display's keyboard layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
    unsigned group;
    // Keys of the US keyboard, by the character they carry there.
    std::string keys;
    std::string typed;
  };
  const Case cases[] = {
      {"English", 0, "Hello, world; [ok]", "Hello, world; [ok]"},
      // Kedmanee: "l;ylfu" is สวัสดี, marks included; Shift gives ฉ.
      {"Thai", 1, "l;ylfu C", "สวัสดี ฉ"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(app.command("set entry \"\""), "ok");
    keyboard.lock_group(c.group);
    for (const char key : c.keys) {
      const bool shifted = (key >= 'A' && key <= 'Z');
      const KeySym keysym = shifted ? static_cast<KeySym>(key - 'A' + 'a') : static_cast<KeySym>(key);
      if (shifted) {
        keyboard.press(keysym, {XK_Shift_L});
      } else {
        keyboard.press(keysym);
      }
    }
    EXPECT_TRUE(eventually([&] { return text_of(app, "entry") == c.typed; })) << text_of(app, "entry");
  }
  keyboard.lock_group(0);
}

}  // namespace
}  // namespace quillora::testing
