// The clipboard from a worker thread by way of the GTK main loop: written,
// pasted by another program, fetched, read back; its change count moves
// when another program takes it or its owner goes away.
#include "desktop/x11/clipboard.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "desktop/x11/gtk_main_loop.h"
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
using quillora::testing::post_to_main;
using quillora::testing::run_beside_main_loop;
using quillora::testing::TestAppDriver;

const auto* const kSession = ::testing::AddGlobalTestEnvironment(new quillora::testing::DesktopSessionEnvironment);

std::string text_of(TestAppDriver& app, const std::string& widget) {
  return nlohmann::json::parse(app.command("text " + widget)).get<std::string>();
}

// Runs the GTK main loop on this thread and `script` on a driver thread.
void run_with(const std::function<void(Clipboard&)>& script) {
  gdk_set_allowed_backends("x11");
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto clipboard = Clipboard::create(post_to_main, real_clock());
  ASSERT_TRUE(clipboard);
  run_beside_main_loop([&] { script(*clipboard); });
}

TEST(Clipboard, WrittenTextIsPastedFetchedAndReadBack) {
  run_with([](Clipboard& clipboard) {
    TestAppDriver app;
    ASSERT_TRUE(app.wait_ready());
    const std::string text = "สวัสดี clipboard";
    const auto count = clipboard.change_count();
    ASSERT_TRUE(clipboard.write_text(text));
    EXPECT_EQ(clipboard.change_count(), count + 1);
    EXPECT_FALSE(clipboard.wait_until_fetched(std::chrono::milliseconds(50))) << "nobody pasted yet";

    ASSERT_EQ(app.command("set view \"\""), "ok");
    ASSERT_EQ(app.command("focus view"), "ok");
    Keyboard keyboard;
    keyboard.press(XK_v, {XK_Control_L});
    EXPECT_TRUE(clipboard.wait_until_fetched(kPatience));
    EXPECT_TRUE(eventually([&] { return text_of(app, "view") == text; }));
    EXPECT_EQ(clipboard.read_text(), text);
    // Our own write was counted once, when it was made.
    EXPECT_EQ(clipboard.change_count(), count + 1);
  });
}

TEST(Clipboard, CountMovesWhenAnotherProgramTakesItOrItsOwnerEnds) {
  run_with([](Clipboard& clipboard) {
    ASSERT_TRUE(clipboard.write_text("ours"));
    const auto count = clipboard.change_count();
    {
      TestAppDriver app;
      ASSERT_TRUE(app.wait_ready());
      ASSERT_EQ(app.command("set entry \"theirs\""), "ok");
      ASSERT_EQ(app.command("focus entry"), "ok");
      ASSERT_EQ(app.command("select entry 0 6"), "ok");
      Keyboard keyboard;
      keyboard.press(XK_c, {XK_Control_L});
      EXPECT_TRUE(eventually([&] { return clipboard.change_count() == count + 1; }));
      EXPECT_EQ(clipboard.read_text(), "theirs");
    }
    // The application has ended, and its clipboard with it.
    EXPECT_TRUE(eventually([&] { return clipboard.change_count() >= count + 2; }));
    EXPECT_EQ(clipboard.read_text(), std::nullopt);
  });
}

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6)) * 1024;
  }
  return 0;
}

// A read waits for the clipboard's owner at most its limit and takes no
// text larger than the bound: a hung owner and one of a huge text give
// none, and a large text within the bound comes whole.
TEST(Clipboard, AReadIsBoundedInTimeAndSize) {
  run_with([](Clipboard& clipboard) {
    TestAppDriver app;
    ASSERT_TRUE(app.wait_ready());

    ASSERT_EQ(app.command("copy-filled 1000000"), "ok");
    const std::optional<std::string> large = clipboard.read_text();
    ASSERT_TRUE(large);
    EXPECT_EQ(large->size(), 1000000u);
    EXPECT_EQ(large->substr(999990), "0123456789");

    ASSERT_EQ(app.command("copy-filled 100000000"), "ok");
    const std::size_t before = resident_bytes();
    EXPECT_EQ(clipboard.read_text(), std::nullopt);
    EXPECT_LT(resident_bytes(), before + kMaxClipboardTextBytes + 16 * 1024 * 1024);

    ASSERT_EQ(app.command(R"(copy "held")"), "ok");
    ASSERT_EQ(app.command("hang 10000"), "ok");
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard.read_text(), std::nullopt);
    // Well before the owner answers again.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  });
}

}  // namespace
}  // namespace quillora::x11
