// The desktop seam on the real X11 desktop, called as the typing
// integration calls it, against the test application: posted shortcuts,
// the clipboard, typed text, the tap with its droppable keys,
// Accessibility reads and input sources.
#include "desktop/x11/x11_desktop.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/text.h"
#include "desktop/x11/gtk_main_loop.h"
#include "desktop/x11/key_codes.h"
#include "desktop/x11/test_app_driver.h"
#include "support/desktop_session.h"
#include "support/eventually.h"

// Last: Xlib defines names such as None and Bool as macros.
#include "desktop/x11/test_keyboard.h"

namespace quillora::x11 {
namespace {

using quillora::testing::eventually;
using quillora::testing::Keyboard;
using quillora::testing::kPatience;
using quillora::testing::TestAppDriver;

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new quillora::testing::DesktopSessionEnvironment);

std::string text_of(TestAppDriver& app, const std::string& widget) {
  return nlohmann::json::parse(app.command("text " + widget)).get<std::string>();
}

void set_text(TestAppDriver& app, const std::string& widget, const std::string& text) {
  ASSERT_EQ(app.command("set " + widget + " " + nlohmann::json(text).dump()), "ok");
}

// The desktop on this thread's GTK main loop, the test app and `script` on
// a driver thread.
void run_with(const std::function<void(X11Desktop&, TestAppDriver&)>& script) {
  gdk_set_allowed_backends("x11");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto desktop = X11Desktop::open(quillora::testing::post_to_main, real_clock());
  ASSERT_TRUE(desktop) << desktop.error();
  quillora::testing::run_beside_main_loop([&] {
    TestAppDriver app;
    ASSERT_TRUE(app.wait_ready());
    script(**desktop, app);
  });
}

void tap(Desktop& desktop, std::uint16_t key_code, std::uint64_t flags) {
  ASSERT_TRUE(desktop.post_key_event({.key_code = key_code, .down = true, .flags = flags, .text = {}}));
  ASSERT_TRUE(desktop.post_key_event({.key_code = key_code, .down = false, .flags = flags, .text = {}}));
}

TEST(X11Desktop, CommandShortcutsSelectCopyAndPasteInTheApplication) {
  run_with([](X11Desktop& desktop, TestAppDriver& app) {
    const std::string text = "copy me ไทย";
    set_text(app, "entry", text);
    ASSERT_EQ(app.command("focus entry"), "ok");
    ASSERT_EQ(app.command("select entry 2 2"), "ok");
    const auto count = desktop.clipboard_change_count();
    ASSERT_TRUE(count);

    tap(desktop, keys::kA, kFlagCommand);
    EXPECT_TRUE(eventually([&] { return app.command("selection entry") == "0 11"; }));
    tap(desktop, keys::kC, kFlagCommand);
    EXPECT_TRUE(eventually([&] { return desktop.clipboard_change_count() != count; }));
    EXPECT_EQ(desktop.clipboard_text(), text);
    EXPECT_EQ(desktop.modifier_flags(), 0U) << "posted modifiers are let go with the key";

    // Cmd+V pastes; the clipboard written again at once (as a restore is)
    // leaves the pasted text in place.
    ASSERT_TRUE(desktop.set_clipboard_text("pasted"));
    set_text(app, "entry", "");
    tap(desktop, keys::kV, kFlagCommand);
    ASSERT_TRUE(desktop.set_clipboard_text(text));
    EXPECT_TRUE(eventually([&] { return text_of(app, "entry") == "pasted"; })) << text_of(app, "entry");

    // Cmd+Shift+Left selects to the start of the line.
    set_text(app, "entry", "one two");
    ASSERT_EQ(app.command("select entry 7 7"), "ok");
    tap(desktop, keys::kLeft, kFlagCommand | kFlagShift);
    EXPECT_TRUE(eventually([&] { return app.command("selection entry") == "0 7"; }));
  });
}

TEST(X11Desktop, TextPostedWithAKeyArrivesIntact) {
  run_with([](X11Desktop& desktop, TestAppDriver& app) {
    set_text(app, "entry", "");
    ASSERT_EQ(app.command("focus entry"), "ok");
    const std::u16string text = u"สวัสดีครับ 😀";
    ASSERT_TRUE(desktop.post_key_event({.key_code = 0, .down = true, .flags = 0, .text = text}));
    ASSERT_TRUE(desktop.post_key_event({.key_code = 0, .down = false, .flags = 0, .text = text}));
    EXPECT_TRUE(eventually([&] { return text_of(app, "entry") == "สวัสดีครับ 😀"; })) << text_of(app, "entry");
  });
}

// A tap created through the seam, served on a thread of its own, that
// drops every Tab it is shown.
class ServedTap {
 public:
  explicit ServedTap(Desktop& desktop) {
    const std::uint64_t mask = event_mask_of(InputEventType::KeyDown) | event_mask_of(InputEventType::FlagsChanged);
    tap_ = desktop.create_event_tap(mask, [this](const InputEvent& event) {
      std::lock_guard lock(mutex_);
      events_.push_back(event);
      changed_.notify_all();
      return event.key_code == keys::kTab ? TapAnswer::Drop : TapAnswer::Pass;
    });
    EXPECT_TRUE(tap_);
    std::promise<std::shared_ptr<TapRunLoop>> attached;
    auto loop = attached.get_future();
    thread_ = std::thread([&] {
      auto own = desktop.attach_to_run_loop(*tap_);
      attached.set_value(own);
      if (own) own->run();
    });
    loop_ = loop.get();
    EXPECT_TRUE(loop_);
    tap_->set_enabled(true);
    // The loop starts watching when it runs: tap a key until it is seen.
    Keyboard().tap_shift_until([&] {
      std::unique_lock lock(mutex_);
      return changed_.wait_for(lock, std::chrono::milliseconds(100), [&] { return !events_.empty(); });
    });
    std::lock_guard lock(mutex_);
    events_.clear();
  }
  ~ServedTap() {
    if (loop_) loop_->stop();
    thread_.join();
  }
  EventTap& tap() { return *tap_; }

  std::optional<InputEvent> next_event() {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kPatience, [&] { return !events_.empty(); })) return std::nullopt;
    InputEvent event = events_.front();
    events_.pop_front();
    return event;
  }
  // The next key press, past changes of the modifiers.
  std::optional<InputEvent> next_key() {
    for (;;) {
      auto event = next_event();
      if (!event || event->type == InputEventType::KeyDown) return event;
    }
  }

 private:
  std::unique_ptr<EventTap> tap_;
  std::shared_ptr<TapRunLoop> loop_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<InputEvent> events_;
};

TEST(X11Desktop, TapSeesKeysWithFlagsAndDropsOnlyDeclaredKeys) {
  run_with([](X11Desktop& desktop, TestAppDriver& app) {
    ServedTap served(desktop);
    Keyboard keyboard;
    struct Case {
      KeySym key;
      std::initializer_list<KeySym> modifiers;
      std::uint16_t key_code;
      std::uint64_t flags;
      std::u16string text;
    };
    const Case cases[] = {
        {XK_a, {XK_Super_L}, keys::kA, kFlagCommand, u"a"},
        {XK_b, {XK_Shift_L}, kOtherKey, kFlagShift, u"B"},
        {XK_BackSpace, {}, keys::kDelete, 0, u"\b"},
        {XK_Left, {XK_Alt_L}, keys::kLeft, kFlagOption, u""},
        {XK_2, {XK_Control_L}, keys::kDigit2, kFlagControl, u"2"},
    };
    // A modifier alone changes the flags, both ways, and is no key.
    keyboard.press(XK_Super_L);
    std::optional<InputEvent> event;
    do {  // past the release of the Shift that started the tap
      event = served.next_event();
      ASSERT_TRUE(event);
      EXPECT_EQ(event->type, InputEventType::FlagsChanged);
    } while (event->flags == 0);
    EXPECT_EQ(event->flags, kFlagCommand);
    event = served.next_event();
    ASSERT_TRUE(event);
    EXPECT_EQ(event->type, InputEventType::FlagsChanged);
    EXPECT_EQ(event->flags, 0U);
    for (const Case& c : cases) {
      keyboard.press(c.key, c.modifiers);
      const auto event = served.next_key();
      ASSERT_TRUE(event) << "no event for " << XKeysymToString(c.key);
      EXPECT_EQ(event->key_code, c.key_code) << XKeysymToString(c.key);
      EXPECT_EQ(event->flags, c.flags) << XKeysymToString(c.key);
      EXPECT_EQ(event->text, c.text) << XKeysymToString(c.key);
    }

    // Declared: the tap's Drop keeps the Tab from the application.
    ASSERT_EQ(app.command("focus entry"), "ok");
    served.tap().set_droppable_keys({keys::kTab});
    app.forget_seen();
    keyboard.press(XK_Tab);
    keyboard.press(XK_x);
    ASSERT_TRUE(app.wait_for("! key x"));
    for (const auto& line : app.seen()) EXPECT_NE(line, "! key Tab");
    // Not declared: the Tab reaches the application whatever the tap says.
    served.tap().set_droppable_keys({});
    keyboard.press(XK_Tab);
    EXPECT_TRUE(app.wait_for("! key Tab"));
  });
}

TEST(X11Desktop, AKeyWhoseFieldDoesNotAnswerNeverReachesTheTap) {
  run_with([](X11Desktop& desktop, TestAppDriver& app) {
    ServedTap served(desktop);
    Keyboard keyboard;
    ASSERT_EQ(app.command("focus entry"), "ok");
    keyboard.press(XK_a);
    const auto first = served.next_key();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, u"a");

    // The entry may have handed the focus to a password field meanwhile.
    desktop.ax_system_wide_element()->set_messaging_timeout(0.3F);
    ASSERT_EQ(app.command("hang 2000"), "ok");
    keyboard.press(XK_b);
    ASSERT_EQ(app.command("pid"), std::to_string(app.pid()));  // answered once the hang is over
    keyboard.press(XK_c);
    const auto next = served.next_key();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text, u"c");
  });
}

TEST(X11Desktop, NoTapWithoutToolkitAccessibility) {
  run_with([](X11Desktop& desktop, TestAppDriver&) {
    const auto pass = [](const InputEvent&) { return TapAnswer::Pass; };
    quillora::testing::set_toolkit_accessibility(false);
    EXPECT_FALSE(desktop.create_event_tap(event_mask_of(InputEventType::KeyDown), pass));
    quillora::testing::set_toolkit_accessibility(true);
    EXPECT_TRUE(desktop.create_event_tap(event_mask_of(InputEventType::KeyDown), pass));
  });
}

template <class T>
std::optional<T> value_as(std::optional<AxValue> value) {
  if (!value) return std::nullopt;
  const T* typed = std::get_if<T>(&*value);
  return typed ? std::optional<T>(*typed) : std::nullopt;
}

// The focused element as the typing integration finds it: through the
// system-wide element, else through the frontmost application's.
AxElementRef focused_element(Desktop& desktop) {
  for (const AxElementRef& from : {desktop.ax_system_wide_element(),
                                   desktop.ax_application_element(desktop.frontmost_application_pid().value_or(0))}) {
    if (!from) continue;
    from->set_messaging_timeout(2);
    if (auto focused = value_as<AxElementRef>(from->copy_attribute(kAxFocusedUIElement))) return *focused;
  }
  return nullptr;
}

TEST(X11Desktop, AccessibilityReadsTheFocusedFieldAndKeepsPasswordsSecret) {
  run_with([](X11Desktop& desktop, TestAppDriver& app) {
    EXPECT_TRUE(desktop.ax_is_process_trusted());
    EXPECT_TRUE(desktop.open_accessibility_settings_pane());
    ASSERT_EQ(desktop.frontmost_application_pid(), app.pid());

    // Characters 0..5: a, 😀 (two UTF-16 units), ส, ว, ั, b.
    set_text(app, "view", "a😀สวัb");
    ASSERT_EQ(app.command("focus view"), "ok");
    ASSERT_EQ(app.command("select view 2 4"), "ok");
    AxElementRef field;
    ASSERT_TRUE(eventually([&] {
      field = focused_element(desktop);
      return field && value_as<quillora::TextRange>(field->copy_attribute(kAxSelectedTextRange)) == quillora::TextRange{3, 2};
    }));
    EXPECT_EQ(value_as<std::u16string>(field->copy_parameterized_attribute(kAxStringForRange, {0, 3})), u"a😀");
    EXPECT_EQ(value_as<std::u16string>(field->copy_parameterized_attribute(kAxStringForRange, {3, 2})), u"สว");
    const auto size = value_as<ScreenSize>(field->copy_attribute(kAxSize));
    ASSERT_TRUE(size);
    EXPECT_GT(size->width, 20);
    const auto bounds = value_as<quillora::ScreenRect>(field->copy_parameterized_attribute(kAxBoundsForRange, {0, 1}));
    ASSERT_TRUE(bounds);
    EXPECT_GT(bounds->width, 0);
    // Caret only: the range is empty and sits at the caret.
    ASSERT_EQ(app.command("select view 6 6"), "ok");
    EXPECT_TRUE(eventually([&] {
      return value_as<quillora::TextRange>(field->copy_attribute(kAxSelectedTextRange)) == quillora::TextRange{7, 0};
    }));

    set_text(app, "password", "secret");
    ASSERT_EQ(app.command("focus password"), "ok");
    ASSERT_EQ(app.command("select password 6 6"), "ok");
    ASSERT_TRUE(eventually([&] {
      field = focused_element(desktop);
      return field && value_as<quillora::TextRange>(field->copy_attribute(kAxSelectedTextRange)) == quillora::TextRange{6, 0};
    }));
    EXPECT_FALSE(field->copy_parameterized_attribute(kAxStringForRange, {0, 6}));
  });
}

// The application's own editable text replaces, on an entry (whose caret
// stays before an insertion at it) and on a text view alike; the caret ends
// after the new text, where the user's next key goes.
TEST(X11Desktop, ReplacesTheTextBeforeTheCaretExactlyOrNotAtAll) {
  run_with([](X11Desktop& desktop, TestAppDriver& app) {
    struct Case {
      std::string widget;
      std::string text;  // the caret at its end
      std::u16string expected;
      std::u16string replacement;
      ReplaceOutcome outcome;
      std::string after;
    };
    const Case cases[] = {
        {"view", "ab คยบ x", u"คยบ x", u"ครับ x", ReplaceOutcome::Replaced, "ab ครับ x"},
        {"entry", "ab คยบ x", u"คยบ x", u"ครับ x", ReplaceOutcome::Replaced, "ab ครับ x"},
        {"view", "ok \u0E49\u0E33\u0E2A\u0E2A\u0E19 ", u"\u0E49\u0E33\u0E2A\u0E2A\u0E19 ", u"hello ",
         ReplaceOutcome::Replaced, "ok hello "},
        {"view", "a😀b ", u"😀b ", u"c ", ReplaceOutcome::Replaced, "ac "},
        {"view", "ab คยบ xy", u"คยบ x", u"ครับ x", ReplaceOutcome::TextMoved, "ab คยบ xy"},
        {"password", "secret", u"et", u"ab", ReplaceOutcome::Unavailable, "secret"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.widget + " " + c.text);
      set_text(app, c.widget, c.text);
      ASSERT_EQ(app.command("focus " + c.widget), "ok");
      const std::size_t length = quillora::to_code_points(c.text).size();
      ASSERT_EQ(app.command("select " + c.widget + " " + std::to_string(length) + " " + std::to_string(length)), "ok");
      ASSERT_TRUE(eventually([&] {
        const AxElementRef field = focused_element(desktop);
        return field && field->copy_attribute(kAxSelectedTextRange).has_value();
      }));
      EXPECT_EQ(desktop.replace_text_before_caret(c.expected, c.replacement), c.outcome);
      EXPECT_EQ(text_of(app, c.widget), c.after);
      const std::size_t caret = quillora::to_code_points(c.after).size();
      EXPECT_EQ(app.command("selection " + c.widget), std::to_string(caret) + " " + std::to_string(caret));
    }
  });
}

TEST(X11Desktop, InputSourcesAreTheLayoutsAndSelectingOneLocksItsGroup) {
  run_with([](X11Desktop& desktop, TestAppDriver&) {
    const std::vector<std::string> ids{"com.apple.keylayout.US", "com.apple.keylayout.Thai"};
    ASSERT_EQ(desktop.enabled_input_source_ids(), ids);
    auto layouts = KeyboardLayouts::open();
    ASSERT_TRUE(layouts);
    EXPECT_TRUE(desktop.select_input_source(ids[1]));
    EXPECT_TRUE(eventually([&] { return (*layouts)->active_group() == 1; }));
    EXPECT_TRUE(desktop.select_input_source(ids[0]));
    EXPECT_TRUE(eventually([&] { return (*layouts)->active_group() == 0; }));
    EXPECT_FALSE(desktop.select_input_source("com.apple.keylayout.French"));
  });
}

}  // namespace
}  // namespace quillora::x11
