// Keys in: raw key and button events seen whoever has the focus, with their
// modifiers, layout group and text; keys held away from the application.
#include "desktop/x11/key_listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "desktop/x11/test_app_driver.h"
#include "support/desktop_session.h"

// Last: Xlib defines names such as None and Bool as macros.
#include "desktop/x11/test_keyboard.h"

namespace quillora::x11 {
namespace {

using quillora::testing::Keyboard;
using quillora::testing::kPatience;
using quillora::testing::TestAppDriver;

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new quillora::testing::DesktopSessionEnvironment);

// The listener on a thread of its own; what it saw, for the test to wait on.
class RunningListener {
 public:
  explicit RunningListener(std::function<Verdict(const InputEvent&)> verdict = nullptr) : verdict_(std::move(verdict)) {
    auto opened = KeyListener::open();
    EXPECT_TRUE(opened) << opened.error();
    listener_ = std::move(*opened);
    thread_ = std::thread([this] {
      listener_->run([this](const InputEvent& event) {
        const Verdict verdict = verdict_ ? verdict_(event) : Verdict::Pass;
        std::lock_guard lock(mutex_);
        events_.push_back(event);
        changed_.notify_all();
        return verdict;
      });
    });
    // The listener thread selects its events when it starts: tap a key
    // until it sees one.
    Keyboard().tap_shift_until([&] {
      std::unique_lock lock(mutex_);
      return changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return !events_.empty(); });
    });
    std::unique_lock lock(mutex_);
    events_.clear();
  }
  ~RunningListener() {
    listener_->stop();
    thread_.join();
  }

  KeyListener& listener() { return *listener_; }

  std::optional<InputEvent> next() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return !events_.empty(); })) return std::nullopt;
    InputEvent event = events_.front();
    events_.pop_front();
    return event;
  }

  std::optional<InputEvent> next_key() {
    return next_where([](InputEvent::Kind kind) { return kind == InputEvent::Kind::KeyDown; });
  }
  // Skips key events, also the flag change of the Shift release that the
  // start may leave behind.
  std::optional<InputEvent> next_click() {
    return next_where([](InputEvent::Kind kind) {
      return kind == InputEvent::Kind::LeftMouseDown || kind == InputEvent::Kind::RightMouseDown;
    });
  }

 private:
  std::optional<InputEvent> next_where(bool (*wanted)(InputEvent::Kind)) {
    for (;;) {
      auto event = next();
      if (!event || wanted(event->kind)) return event;
    }
  }

  std::function<Verdict(const InputEvent&)> verdict_;
  std::unique_ptr<KeyListener> listener_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<InputEvent> events_;
};

TEST(KeyListener, SeesKeysWithModifiersLayoutGroupAndText) {
  RunningListener running;
  Keyboard keyboard;
  struct Case {
    KeySym key;
    std::initializer_list<KeySym> modifiers;
    unsigned group;
    std::string text;
    Modifiers held;
  };
  const Case cases[] = {
      {XK_a, {}, 0, "a", {}},
      {XK_a, {XK_Shift_L}, 0, "A", {.shift = true}},
      {XK_c, {XK_Control_L}, 0, "c", {.control = true}},
      {XK_1, {XK_Super_L}, 0, "1", {.super = true}},
      {XK_x, {XK_Alt_L}, 0, "x", {.alt = true}},
      // The key of d gives ก in the Thai layout; its keysym is the legacy one.
      {XK_d, {}, 1, "ก", {}},
      {XK_Tab, {}, 0, "\t", {}},
      {XK_Left, {}, 0, "", {}},
  };
  for (const Case& c : cases) {
    keyboard.lock_group(c.group);
    keyboard.press(c.key, c.modifiers);
    // The modifier keys themselves are no key presses.
    const auto event = running.next_key();
    ASSERT_TRUE(event) << "no event for the key " << XKeysymToString(c.key);
    EXPECT_EQ(event->keycode, keyboard.code(c.key)) << XKeysymToString(c.key);
    EXPECT_EQ(event->text, c.text) << XKeysymToString(c.key);
    EXPECT_EQ(event->modifiers, c.held) << XKeysymToString(c.key);
    EXPECT_EQ(event->group, static_cast<int>(c.group));
  }
  keyboard.lock_group(0);
}

TEST(KeyListener, ModifierKeysPressedAndLetGoChangeTheFlagsOnly) {
  RunningListener running;
  Keyboard keyboard;
  struct Case {
    KeySym key;
    Modifiers held;
  };
  const Case cases[] = {
      {XK_Shift_L, {.shift = true}},   {XK_Control_L, {.control = true}}, {XK_Super_L, {.super = true}},
      {XK_Alt_L, {.alt = true}},       {XK_Shift_R, {.shift = true}},
  };
  for (const Case& c : cases) {
    keyboard.press(c.key);
    // Past the release of the Shift that started the listener.
    std::optional<InputEvent> event;
    do {
      event = running.next();
      ASSERT_TRUE(event) << XKeysymToString(c.key);
      EXPECT_EQ(event->kind, InputEvent::Kind::FlagsChanged) << XKeysymToString(c.key);
    } while (event->modifiers == Modifiers{});
    EXPECT_EQ(event->modifiers, c.held) << XKeysymToString(c.key);
    event = running.next();
    ASSERT_TRUE(event) << XKeysymToString(c.key);
    EXPECT_EQ(event->kind, InputEvent::Kind::FlagsChanged) << XKeysymToString(c.key);
    EXPECT_EQ(event->modifiers, Modifiers{}) << XKeysymToString(c.key);
  }
  // Held through a key, a modifier comes with it as a flag.
  keyboard.hold(XK_Shift_L, true);
  keyboard.press(XK_a);
  keyboard.hold(XK_Shift_L, false);
  const InputEvent::Kind kinds[] = {InputEvent::Kind::FlagsChanged, InputEvent::Kind::KeyDown,
                                    InputEvent::Kind::FlagsChanged};
  for (const InputEvent::Kind kind : kinds) {
    const auto event = running.next();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, kind);
    if (kind == InputEvent::Kind::KeyDown) {
      EXPECT_EQ(event->text, "A");
    }
  }
}

TEST(KeyListener, SeesLeftAndRightClicks) {
  RunningListener running;
  Keyboard keyboard;
  keyboard.click(3);
  keyboard.click(1);
  auto event = running.next_click();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, InputEvent::Kind::RightMouseDown);
  event = running.next_click();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->kind, InputEvent::Kind::LeftMouseDown);
}

TEST(KeyListener, HeldKeyReachesTheApplicationOnlyWhenPassed) {
  TestAppDriver app;
  ASSERT_TRUE(app.wait_ready());
  bool drop_tab = true;
  std::mutex mutex;
  RunningListener running([&](const InputEvent& event) {
    std::lock_guard lock(mutex);
    return event.keysym == XK_Tab && drop_tab ? Verdict::Drop : Verdict::Pass;
  });
  Keyboard keyboard;
  ASSERT_TRUE(running.listener().hold_key(keyboard.code(XK_Tab), std::nullopt));

  // Dropped: the application sees the next key but not the Tab.
  keyboard.press(XK_Tab);
  keyboard.press(XK_x);
  ASSERT_TRUE(app.wait_for("! key x"));
  for (const auto& line : app.seen()) EXPECT_NE(line, "! key Tab");
  app.forget_seen();

  // Held but passed: replayed to the application.
  {
    std::lock_guard lock(mutex);
    drop_tab = false;
  }
  keyboard.press(XK_Tab);
  EXPECT_TRUE(app.wait_for("! key Tab"));

  // Released: the application gets every Tab again.
  {
    std::lock_guard lock(mutex);
    drop_tab = true;
  }
  running.listener().release_key(keyboard.code(XK_Tab));
  keyboard.press(XK_Tab);
  EXPECT_TRUE(app.wait_for("! key Tab"));
}

TEST(KeyListener, KeyHeldWithModifiersIsTakenOnlyWithThem) {
  TestAppDriver app;
  ASSERT_TRUE(app.wait_ready());
  RunningListener running([](const InputEvent&) { return Verdict::Drop; });
  Keyboard keyboard;
  ASSERT_TRUE(running.listener().hold_key(keyboard.code(XK_1), Modifiers{.super = true}));
  keyboard.press(XK_1, {XK_Super_L});
  // Caps Lock does not matter to a hold.
  keyboard.press(XK_Caps_Lock);
  keyboard.press(XK_1, {XK_Super_L});
  keyboard.press(XK_Caps_Lock);
  // Without Super the key is not held, and a drop does not take it.
  keyboard.press(XK_1);
  keyboard.press(XK_x);
  ASSERT_TRUE(app.wait_for("! key x"));
  EXPECT_EQ(std::ranges::count(app.seen(), std::string("! key 1")), 1) << ::testing::PrintToString(app.seen());
}

TEST(KeyListener, StoppingReleasesHeldKeys) {
  TestAppDriver app;
  ASSERT_TRUE(app.wait_ready());
  Keyboard keyboard;
  {
    RunningListener running([](const InputEvent&) { return Verdict::Drop; });
    ASSERT_TRUE(running.listener().hold_key(keyboard.code(XK_Tab), std::nullopt));
  }
  // Nobody listens: the press is neither frozen nor swallowed.
  keyboard.press(XK_Tab);
  EXPECT_TRUE(app.wait_for("! key Tab"));
}

TEST(KeyListener, HoldingAKeyAnotherProgramHoldsFailsWithoutEndingTheProgram) {
  Keyboard other;
  const unsigned f5 = other.code(XK_F5);
  XGrabKey(other.display(), static_cast<int>(f5), AnyModifier, DefaultRootWindow(other.display()), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other.display(), False);

  RunningListener running;
  const auto held = running.listener().hold_key(f5, Modifiers{.control = true});
  ASSERT_FALSE(held);
  EXPECT_NE(held.error().find("taken by another program"), std::string::npos);
  // Still listening.
  Keyboard keyboard;
  keyboard.press(XK_b);
  const auto event = running.next_key();
  ASSERT_TRUE(event);
  EXPECT_EQ(event->text, "b");
}

}  // namespace
}  // namespace quillora::x11
