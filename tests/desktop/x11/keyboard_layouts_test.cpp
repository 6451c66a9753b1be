// Keyboard layouts: the XKB groups as input sources, and a group lock that
// switches every application.
#include "desktop/x11/keyboard_layouts.h"

#include <gtest/gtest.h>

#include "desktop/x11/test_app_driver.h"
#include "support/desktop_session.h"

// Last: Xlib defines names such as None and Bool as macros.
#include "desktop/x11/test_keyboard.h"

namespace quillora::x11 {
namespace {

using quillora::testing::Keyboard;
using quillora::testing::TestAppDriver;

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new quillora::testing::DesktopSessionEnvironment);

TEST(KeyboardLayouts, ListsTheGroupsAndSwitchesTheRunningApplication) {
  auto layouts = KeyboardLayouts::open();
  ASSERT_TRUE(layouts) << layouts.error();
  const std::vector<InputSource> expected = {
      {0, "English (US)", "us", "", "com.apple.keylayout.US"},
      {1, "Thai", "th", "", "com.apple.keylayout.Thai"},
  };
  EXPECT_EQ((*layouts)->enabled_sources(), expected);

  TestAppDriver app;
  ASSERT_TRUE(app.wait_ready());
  Keyboard keyboard;
  ASSERT_TRUE((*layouts)->select(1));
  EXPECT_EQ((*layouts)->active_group(), 1);
  keyboard.press(XK_d);
  EXPECT_TRUE(app.wait_for("! key Thai_kokai"));
  ASSERT_TRUE((*layouts)->select(0));
  EXPECT_EQ((*layouts)->active_group(), 0);
  keyboard.press(XK_d);
  EXPECT_TRUE(app.wait_for("! key d"));

  EXPECT_FALSE((*layouts)->select(2));
  EXPECT_EQ((*layouts)->active_group(), 0);
}

}  // namespace
}  // namespace quillora::x11
