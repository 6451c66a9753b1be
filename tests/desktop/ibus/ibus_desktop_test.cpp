// The desktop over the program's engine: the focused field's text as
// Accessibility elements with UTF-16 offsets, and what it leaves to the X11
// desktop (here a simulated one) on an X11 session and on a Wayland one.
#include "desktop/ibus/ibus_desktop.h"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/input_source_ids.h"
#include "desktop/sim/sim_desktop.h"
#include "fake_application.h"

namespace quillora::ibus::testing {
namespace {

class FakeHost final : public EngineHost {
 public:
  explicit FakeHost(FakeApplication& app) : app_(app) {}
  EngineActions& actions() override { return app_; }

 private:
  FakeApplication& app_;
};

// The accessibility bus as the application plays it.
class FakePasswordCheck final : public PasswordCheck {
 public:
  explicit FakePasswordCheck(FakeApplication& app) : app_(app) {}
  void ask(std::function<void(std::optional<ElementKind>)> answer) override { app_.ask(std::move(answer)); }

 private:
  FakeApplication& app_;
};

// The desktop with its engine in use and a field focused, of which the
// accessibility bus said it is no password field.
struct Rig {
  explicit Rig(std::unique_ptr<Desktop> x11 = nullptr, bool wayland = true)
      : desktop(std::move(x11), wayland, std::make_unique<FakePasswordCheck>(app)) {
    app.connect(desktop.engine());
    desktop.attach(std::make_unique<FakeHost>(app));
    desktop.engine().on_engine_active(true);
    desktop.engine().on_focus_in(kGtkClient);
    app.run_posted();
    app.send_text();
  }
  AxElementRef focused() {
    AxElementRef system_wide = desktop.ax_system_wide_element();
    if (!system_wide) return nullptr;
    std::optional<AxValue> value = system_wide->copy_attribute(kAxFocusedUIElement);
    return value ? std::get<AxElementRef>(*value) : nullptr;
  }

  FakeApplication app;
  IbusDesktop desktop;
};

std::optional<TextRange> selection(AxElement& element) {
  std::optional<AxValue> value = element.copy_attribute(kAxSelectedTextRange);
  if (!value) return std::nullopt;
  return std::get<TextRange>(*value);
}

std::optional<std::u16string> string_for(AxElement& element, TextRange range) {
  std::optional<AxValue> value = element.copy_parameterized_attribute(kAxStringForRange, range);
  if (!value) return std::nullopt;
  return std::get<std::u16string>(*value);
}

TEST(IbusDesktop, TheFocusedFieldIsTheApplicationsTextAroundTheCaretInUtf16) {
  Rig rig;
  // Code points: ด ี ␠ 😀 ␠ ค ร ั บ; UTF-16 counts the emoji twice.
  rig.app.set_text(U"ดี 😀 ครับ");
  rig.app.send_text();
  AxElementRef field = rig.focused();
  ASSERT_TRUE(field);
  EXPECT_EQ(selection(*field), (TextRange{10, 0}));
  EXPECT_EQ(string_for(*field, {3, 3}), u"😀 ");
  EXPECT_EQ(string_for(*field, {6, 4}), u"ครับ");
  EXPECT_EQ(string_for(*field, {6, 5}), std::nullopt);
  EXPECT_EQ(field->copy_parameterized_attribute(kAxBoundsForRange, {6, 4}), std::nullopt);
  EXPECT_FALSE(field->set_attribute(kAxSelectedTextRange, TextRange{0, 0}));

  // A selection from after the emoji to the end; the caret's rectangle once
  // the desktop tells it.
  rig.app.anchor = 4;
  rig.app.send_text();
  rig.desktop.engine().on_cursor_location(ScreenRect{120, 300, 0, 18});
  field = rig.focused();
  EXPECT_EQ(selection(*field), (TextRange{5, 5}));
  const std::optional<AxValue> bounds = field->copy_parameterized_attribute(kAxBoundsForRange, {6, 4});
  ASSERT_TRUE(bounds);
  // Told as a line, the caret is the box it is drawn in.
  EXPECT_EQ(std::get<ScreenRect>(*bounds), (ScreenRect{120, 300, 2, 18}));
}

// Where the application's text is not seen, what was typed there may be a
// password typed at a terminal's prompt.
TEST(IbusDesktop, NoFieldIsShownWithoutFocusForAPasswordFieldOrWithoutTheApplicationsText) {
  Rig rig;
  rig.app.set_text(U"secret");
  rig.app.send_text();
  rig.desktop.engine().on_purpose(FieldPurpose::Password);
  EXPECT_FALSE(rig.focused());
  rig.desktop.engine().on_focus_out();
  EXPECT_FALSE(rig.focused());
  EXPECT_FALSE(rig.desktop.ax_application_element(1234));

  rig.app.offers_surrounding_text = false;
  rig.desktop.engine().on_focus_in(kXimClient);
  rig.app.run_posted();
  rig.app.type("hi ok");
  EXPECT_FALSE(rig.focused());
}

// Each pick of another engine and of this one again is told to waiters,
// and the main window's note says how to pick it (not the Accessibility
// settings, which are no help here).
TEST(IbusDesktop, TrustedWhileTheDaemonUsesTheEngineAndEveryChangeIsTold) {
  Rig rig;
  TrustChanges* changes = rig.desktop.trust_changes();
  ASSERT_NE(changes, nullptr);
  const std::uint64_t seen = changes->count();
  int heard = 0;
  changes->listen([&heard] { ++heard; });
  EXPECT_TRUE(rig.desktop.ax_is_process_trusted());
  rig.desktop.engine().on_engine_active(false);
  rig.desktop.engine().on_engine_active(false);
  EXPECT_FALSE(rig.desktop.ax_is_process_trusted());
  EXPECT_FALSE(rig.desktop.ax_is_process_trusted_with_prompt());
  changes->wait_past(seen);
  rig.desktop.engine().on_engine_active(true);
  EXPECT_EQ(changes->count(), seen + 2);
  EXPECT_EQ(heard, 2);
  EXPECT_NE(rig.desktop.typing_help_off_note().find("Quillora"), std::string::npos);
}

TEST(IbusDesktop, KeysTapsAndInputSourcesAreTheEngines) {
  Rig rig;
  std::vector<std::u16string> seen;
  auto tap = rig.desktop.create_event_tap(event_mask_of(InputEventType::KeyDown), [&](const InputEvent& event) {
    seen.push_back(event.text);
    return TapAnswer::Pass;
  });
  auto loop = rig.desktop.attach_to_run_loop(*tap);
  ASSERT_TRUE(loop);
  tap->set_enabled(true);
  EXPECT_EQ(rig.desktop.enabled_input_source_ids(),
            (std::vector<std::string>{std::string(kUsInputSourceId), std::string(kThaiInputSourceId)}));
  ASSERT_TRUE(rig.desktop.select_input_source(kThaiInputSourceId));
  rig.app.run_posted();
  rig.app.type("k");
  ASSERT_TRUE(rig.desktop.post_key_event(KeyEvent{.key_code = 0, .down = true, .flags = 0, .text = u"ครับ"}));
  rig.app.run_posted();
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"า", u"ครับ"}));
  EXPECT_EQ(rig.app.text, U"าครับ");
}

// The accessibility bus serves Wayland clients too (it reaches them where
// the X display does not); keys and modifiers are the engine's alone.
TEST(IbusDesktop, OnWaylandTheEngineServesKeysAndModifiersAndTheAccessibilityBusItsText) {
  ManualClock clock;
  auto helper = std::make_unique<SimDesktop>(clock);
  SimDesktop& x11 = *helper;
  x11.set_accessibility_trusted(true);
  (void)x11.open_app();
  x11.set_field("from X11|");
  x11.hold_modifiers(kFlagControl);
  Rig rig(std::move(helper), /*wayland=*/true);
  EXPECT_TRUE(rig.desktop.shortcuts_through_tap());
  rig.app.set_text(U"from the engine");
  rig.app.send_text();
  EXPECT_EQ(string_for(*rig.focused(), {5, 3}), u"X11");
  x11.set_accessibility_trusted(false);
  EXPECT_EQ(string_for(*rig.focused(), {5, 3}), u"the");
  EXPECT_EQ(rig.desktop.modifier_flags(), 0U);
  (void)rig.desktop.engine().on_key({kShiftL, KEY_LEFTSHIFT, 0});
  EXPECT_EQ(rig.desktop.modifier_flags(), kFlagShift);
  // XWayland's clipboard is the session's.
  ASSERT_TRUE(rig.desktop.set_clipboard_text("copied"));
  EXPECT_EQ(x11.clipboard(), "copied");
  EXPECT_EQ(rig.desktop.clipboard_text(), "copied");
  EXPECT_EQ(rig.desktop.clipboard_change_count(), x11.clipboard_change_count());
}

TEST(IbusDesktop, OnX11TheX11DesktopsAccessibilityAndModifiersServeWhereAccessibilityIsOn) {
  ManualClock clock;
  auto helper = std::make_unique<SimDesktop>(clock);
  SimDesktop& x11 = *helper;
  const std::int32_t pid = x11.open_app();
  x11.set_field("from X11|");
  x11.hold_modifiers(kFlagControl);
  Rig rig(std::move(helper), /*wayland=*/false);
  EXPECT_FALSE(rig.desktop.shortcuts_through_tap());
  rig.app.set_text(U"from the engine");
  rig.app.send_text();
  EXPECT_EQ(string_for(*rig.focused(), {5, 3}), u"the");
  x11.set_accessibility_trusted(true);
  EXPECT_EQ(string_for(*rig.focused(), {5, 3}), u"X11");
  EXPECT_TRUE(rig.desktop.ax_application_element(pid));
  // An application off the accessibility bus: the engine's field again.
  x11.set_frontmost_pid(x11.open_app(SimAxMode::NoTree));
  EXPECT_EQ(string_for(*rig.focused(), {5, 3}), u"the");
  x11.set_frontmost_pid(pid);
  EXPECT_EQ(rig.desktop.frontmost_application_pid(), pid);
  EXPECT_EQ(rig.desktop.modifier_flags(), kFlagControl);
}

// Read from another thread, as the program's flows do.
std::expected<TextAroundCaret, std::string> read_around_caret(Rig& rig) {
  std::expected<TextAroundCaret, std::string> around = std::unexpected("not read");
  std::thread reader([&] { around = rig.desktop.text_around_caret(); });
  EXPECT_TRUE(rig.app.wait_for_post());
  rig.app.run_posted();
  rig.app.advance(ibus::TypingEngine::kTextPatience);
  reader.join();
  return around;
}

// GTK 3 tells the input method no selection: the accessibility bus shows
// it, at whichever end of it the caret stands in the engine's text.
TEST(IbusDesktop, TheTextAroundTheCaretTakesTheSelectionTheAccessibilityBusShows) {
  ManualClock clock;
  auto helper = std::make_unique<SimDesktop>(clock);
  SimDesktop& x11 = *helper;
  (void)x11.open_app();
  Rig rig(std::move(helper), /*wayland=*/true);
  rig.app.reports_selection = false;
  // The client showed it counts code points: as a byte offset its caret
  // would cut a character.
  rig.app.set_text(U"ดี");
  rig.app.cursor = rig.app.anchor = 1;
  rig.app.send_text();
  rig.app.set_text(U"ab คยบ cd");
  rig.app.cursor = 6;
  rig.app.anchor = 3;
  rig.app.send_text();
  // Without the bus nothing tells whether text is selected: "nothing
  // selected" may hide this selection, and is not given.
  EXPECT_FALSE(read_around_caret(rig));
  x11.set_accessibility_trusted(true);
  x11.set_field("ab [คยบ] cd");
  EXPECT_EQ(read_around_caret(rig), (TextAroundCaret{u"ab ", u"คยบ", u" cd"}));
  rig.app.cursor = 3;
  rig.app.send_text();
  EXPECT_EQ(read_around_caret(rig), (TextAroundCaret{u"ab ", u"คยบ", u" cd"}));
  // Nothing selected on the bus either.
  x11.set_field("ab |คยบ cd");
  EXPECT_EQ(read_around_caret(rig), (TextAroundCaret{u"ab ", u"", u"คยบ cd"}));
  // A selection on both sides of the caret, or on neither: not told.
  rig.app.set_text(U"คยบคยบ");
  rig.app.cursor = 3;
  rig.app.send_text();
  x11.set_field("[คยบ]คยบ");
  EXPECT_FALSE(read_around_caret(rig));
  x11.set_field("[ok]");
  EXPECT_FALSE(read_around_caret(rig));
}

// GTK 4 tells the input method its selection: once one was seen from a
// program, "nothing selected" is believed without the bus, in its other
// fields too; a client that relays many programs (no program in its name)
// is believed only in the field that showed one.
TEST(IbusDesktop, NothingSelectedIsBelievedOfAClientThatShowedASelection) {
  for (const bool one_program : {true, false}) {
    SCOPED_TRACE(one_program);
    Rig rig;
    const std::string client = one_program ? "gtk4-im:editor" : "compositor";
    rig.desktop.engine().on_focus_in(client);
    rig.app.set_text(U"ab cd");
    rig.app.cursor = rig.app.anchor = 2;
    rig.app.send_text();
    EXPECT_FALSE(read_around_caret(rig));
    rig.app.anchor = 0;
    rig.app.send_text();
    EXPECT_EQ(read_around_caret(rig), (TextAroundCaret{u"", u"ab", u" cd"}));
    rig.app.anchor = 2;
    rig.app.send_text();
    EXPECT_EQ(read_around_caret(rig), (TextAroundCaret{u"ab", u"", u" cd"}));
    rig.desktop.engine().on_focus_out();
    rig.desktop.engine().on_focus_in(client);
    rig.app.send_text();
    EXPECT_EQ(read_around_caret(rig).has_value(), one_program);
  }
}

TEST(IbusDesktop, WithoutAnXDisplayThereIsNoClipboardOrFrontmostApplication) {
  Rig rig;
  EXPECT_FALSE(rig.desktop.clipboard_text());
  EXPECT_FALSE(rig.desktop.set_clipboard_text("x"));
  EXPECT_EQ(rig.desktop.clipboard_change_count(), std::nullopt);
  EXPECT_EQ(rig.desktop.frontmost_application_pid(), std::nullopt);
  EXPECT_FALSE(rig.desktop.open_accessibility_settings_pane());
}

}  // namespace
}  // namespace quillora::ibus::testing
