// The installed program in a KWin (KDE Plasma 5.27) Wayland session set up
// as the README tells a Plasma user: the session starts IBus, and gedit, a
// Wayland client, talks to it itself (GTK_IM_MODULE=ibus). KWin's own
// input-method path reaches no engine.
#include <gtest/gtest.h>

#include "corrector/layout.h"
#include "support/eventually.h"
#include "wayland/wayland_session.h"

namespace quillora::testing {
namespace {

// The engine types in the mode its name says when it is picked after
// another engine, and in the other mode when the user switches from one of
// its names to the other (as with Super+Space on GNOME).
void pick_mode(const WaylandSession& session, bool thai) {
  (void)session.run({"ibus", "engine", "xkb:us::eng"});
  (void)session.run({"ibus", "engine", "quillora-thai"});
  if (!thai) (void)session.run({"ibus", "engine", "quillora"});
  EXPECT_TRUE(eventually([&] { return session.run({"ibus", "engine"}) == (thai ? "quillora-thai\n" : "quillora\n"); }));
}

TEST(TypingOnKwin, ThaiTyposAndThaiTypedOnTheUsLayoutAreFixedInGeditTypingThroughIbus) {
  if (const std::string why = wayland_session_unavailable(WaylandDesktop::Kwin); !why.empty()) {
    GTEST_SKIP() << "no KWin session on this machine: " << why;
  }
  WaylandSession session(WaylandDesktop::Kwin);
  ASSERT_FALSE(HasFatalFailure());
  WaylandDriver driver(session);
  session.start_program();
  ASSERT_FALSE(HasFailure());
  const auto gedit = session.start({"env", "GDK_BACKEND=wayland", "gedit"});
  ASSERT_TRUE(eventually([&] { return driver.text_of("gedit") == ""; })) << "gedit shows no text";
  struct Case {
    bool thai;
    std::string keys;
    std::string fixed;
  };
  const Case cases[] = {
      {true, map_th_to_en("สวัสดีคยบ "), "สวัสดีครับ "},
      {false, "l;ylfu ", "สวัสดี "},
  };
  const auto type = [&](const Case& c, int ms) {
    driver.set_text("gedit", "");
    EXPECT_TRUE(driver.text_becomes("gedit", ""));
    driver.keys("ctrl+End");
    pick_mode(session, c.thai);
    driver.type(c.keys, ms);
    return driver.settled_text_of("gedit");
  };
  (void)type(cases[0], 150);  // the first fix loads the dictionary
  for (const int ms : {150, 80}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.keys + " at " + std::to_string(ms) + " ms per key");
      EXPECT_EQ(type(c, ms), c.fixed);
    }
  }
}

}  // namespace
}  // namespace quillora::testing
