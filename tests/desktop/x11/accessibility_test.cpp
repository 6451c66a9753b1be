// Accessibility: the focused text of the test application, read and
// changed over the accessibility bus in UTF-16 units; password fields;
// toolkit accessibility; no bus.
#include "desktop/atspi/accessibility.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "desktop/atspi/accessibility_bus.h"
#include "desktop/x11/test_app_driver.h"
#include "support/desktop_session.h"
#include "support/eventually.h"

namespace quillora::atspi {
namespace {

using quillora::testing::ChildProcess;
using quillora::testing::TestAppDriver;

// Drives a real text application with commands and checks what the accessibility bus reports about
// it, in both directions: a selection made in the application is read over the bus, and one set
// over the bus is read back from the application. The fixture holds the application and the
// connection for the text tests; the bus tests need neither and work on the session's own
// switches. The session environment is registered during static initialization, so it is in place
// before the tests run, and GoogleTest owns and deletes it.
const auto* const kSession = ::testing::AddGlobalTestEnvironment(new quillora::testing::DesktopSessionEnvironment);
constexpr auto kTimeout = std::chrono::seconds(5);

class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running, so tests may use `accessibility`
    // without checking it.
    ASSERT_TRUE(app.wait_ready());
    accessibility = Accessibility::connect(kTimeout);
    ASSERT_TRUE(accessibility);
  }

  // Focuses `widget` and waits until the bus reports it focused, with the
  // kind of element it is.
  Element focus(const std::string& widget, bool multi_line) {
    EXPECT_EQ(app.command("focus " + widget), "ok");
    std::optional<Element> element;
    const bool focused = quillora::testing::eventually([&] {
      // A failed query and an answer of no focused element both become nullopt, so either one just
      // leads to another try.
      element = accessibility->focused_element(app.pid()).value_or(std::nullopt);
      // The flags tell the new focus from a stale one: after `entry`, an answer that still names
      // it has `multi_line` false and is refused while `view` is awaited.
      return element && element->multi_line == multi_line && element->secure == (widget == "password");
    });
    if (!focused) {
      // ASSERT macros cannot be used in a function that returns a value, so the failure is
      // recorded and callers stop on the empty path.
      ADD_FAILURE() << widget << " never had the focus";
      return {};
    }
    return *element;
  }

  TestAppDriver app;
  std::unique_ptr<Accessibility> accessibility;
};

TEST_F(AccessibilityTest, ReadsAndSetsTextAndSelectionInUtf16Units) {
  struct Case {
    std::string widget;
    bool multi_line;
  };
  for (const Case& c : {Case{"entry", false}, Case{"view", true}}) {
    // Characters 0..7: a, 😀 (two UTF-16 units), ส, ว, ั, ส, space, b.
    ASSERT_EQ(app.command("set " + c.widget + " " + nlohmann::json("a😀สวัส b").dump()), "ok");
    const Element element = focus(c.widget, c.multi_line);
    ASSERT_FALSE(element.path.empty()) << c.widget;
    EXPECT_EQ(element.pid, app.pid());
    // Found also without naming the application: its window is the active one.
    const auto anywhere = accessibility->focused_element(0).value_or(std::nullopt);
    ASSERT_TRUE(anywhere);
    EXPECT_EQ(anywhere->pid, app.pid());
    EXPECT_EQ(anywhere->multi_line, c.multi_line);

    ASSERT_EQ(app.command("select " + c.widget + " 1 3"), "ok");
    // The application counts characters as start and end, the bus side UTF-16 units as start and
    // length: characters 1 to 3 are 😀 and ส, 2 + 1 units from unit 1.
    EXPECT_EQ(accessibility->selected_range(element), (TextRange{1, 3})) << c.widget;
    EXPECT_EQ(accessibility->text_in_range(element, {1, 3}), "😀ส") << c.widget;
    EXPECT_EQ(accessibility->text_in_range(element, {0, 9}), "a😀สวัส b") << c.widget;

    // A selection set over the bus is the application's own.
    ASSERT_TRUE(accessibility->set_selected_range(element, {3, 4}));
    // Units 3 to 7 are ส, ว, ั and ส. The emoji before them takes two units but is one character,
    // so the application says 2 to 6.
    EXPECT_EQ(app.command("selection " + c.widget), "2 6") << c.widget;
    // A caret alone.
    ASSERT_TRUE(accessibility->set_selected_range(element, {8, 0}));
    EXPECT_EQ(app.command("selection " + c.widget), "7 7") << c.widget;
    EXPECT_EQ(accessibility->selected_range(element), (TextRange{8, 0})) << c.widget;

    const auto bounds = accessibility->bounds_for_range(element, {3, 2});
    const auto frame = accessibility->frame(element);
    ASSERT_TRUE(bounds && frame) << c.widget;
    EXPECT_GT(bounds->width, 2);
    EXPECT_GT(bounds->height, 4);
    EXPECT_GE(bounds->x, frame->x);
    EXPECT_LE(bounds->x + bounds->width, frame->x + frame->width);
  }
}

TEST_F(AccessibilityTest, PasswordFieldIsSecureAndNeverRead) {
  ASSERT_EQ(app.command("set password \"hunter2\""), "ok");
  const Element element = focus("password", false);
  ASSERT_FALSE(element.path.empty());
  EXPECT_TRUE(element.secure);
  // The range covers all seven characters set above, so nullopt here is a refusal and not a range
  // out of bounds.
  EXPECT_EQ(accessibility->text_in_range(element, {0, 7}), std::nullopt);
}

// And the watch hears of each change without asking.
TEST(AccessibilityBus, TrustedFollowsToolkitAccessibility) {
  ASSERT_TRUE(accessibility_bus_answers(kTimeout));
  // Declared before the watch, so it outlives the watch that reports to it.
  TrustChanges changes;
  AccessibilityWatch watch(changes);
  ChildProcess turn_off({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                         "variant:boolean:false"});
  // With --print-reply, dbus-send waits for the answer, so the switch has been handled before it
  // is read below.
  ASSERT_EQ(turn_off.wait(), 0);
  EXPECT_EQ(toolkit_accessibility_enabled(kTimeout), false);
  EXPECT_FALSE(accessibility_trusted(kTimeout));
  const std::uint64_t seen = changes.count();
  EXPECT_TRUE(enable_toolkit_accessibility(kTimeout));
  EXPECT_EQ(toolkit_accessibility_enabled(kTimeout), true);
  EXPECT_TRUE(accessibility_trusted(kTimeout));
  EXPECT_TRUE(quillora::testing::eventually([&] { return changes.count() > seen; }));
}

TEST(AccessibilityBusDeathTest, WithoutABusNothingConnects) {
  // The threadsafe style runs the statement in a freshly executed child process, so the changed
  // bus address never reaches the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quillora-bus", 1);
        const bool answers = accessibility_bus_answers(std::chrono::seconds(2));
        const bool connected = Accessibility::connect(std::chrono::seconds(2)) != nullptr;
        std::exit(!answers && !connected && !accessibility_trusted(std::chrono::seconds(2)) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quillora::atspi
