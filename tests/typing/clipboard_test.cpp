/*
 * Copies a selection, pastes a text and puts the user's clipboard back, on a simulated desktop
 * with a manual clock. Copy and paste run at once and move the clock by their own waits, so
 * elapsed times can be checked to the millisecond, while a restore is queued on the runtime until
 * the clock is advanced. The change count that a paste returns ties the two together: the restore
 * is given it with the saved text and holds back if the clipboard has changed since. The last test
 * uses a second thread to bring a restore into the middle of a copy.
 */
#include "typing/clipboard.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "desktop/sim/sim_desktop.h"

namespace quillora {
namespace {

using std::chrono::milliseconds;

class Clipboard : public ::testing::Test {
 protected:
  Clipboard() {
    desktop.set_accessibility_trusted(true);
    desktop.open_app();
  }
  milliseconds elapsed_since(TimePoint start) const {
    return std::chrono::duration_cast<milliseconds>(clock.now() - start);
  }
  // What a copy gave; a copy that failed fails the test.
  std::optional<std::string> copy() {
    auto copied = copy_selection(desktop, clock);
    // The streamed part is evaluated only when the check fails, so error() is not called on a copy
    // that succeeded.
    EXPECT_TRUE(copied) << copied.error();
    // Two levels meet here: a failed copy is an error, while an empty optional inside a good
    // result means that nothing was selected.
    return copied ? *copied : std::nullopt;
  }
  void after_restore_delay() {
    clock.advance(kClipboardRestoreDelay);
    runtime.run_until_idle();
  }

  // Runtime and desktop are built on this clock, so it must be declared before them.
  ManualClock clock;
  ManualRuntime runtime{clock};
  SimDesktop desktop{clock};
};

TEST_F(Clipboard, ACopyGivesTheSelectionAsSoonAsTheClipboardChanges) {
  desktop.copy_to_clipboard("old");
  desktop.set_field("ab [cd]");
  const TimePoint start = clock.now();
  EXPECT_EQ(copy(), std::optional<std::string>("cd"));
  // The 15 ms pass even when the application copies at once; the longer waits in the tests below
  // come on top of them.
  EXPECT_EQ(elapsed_since(start), milliseconds(15));
  EXPECT_EQ(desktop.clipboard(), "cd");  // the copy stays until the caller restores

  // A lone space is a selection like another and must not be trimmed to nothing.
  desktop.set_field("[ ]");
  EXPECT_EQ(copy(), std::optional<std::string>(" "));
}

TEST_F(Clipboard, ATextLargerThanTheBoundIsNoText) {
  // The bound itself is still allowed: one byte more reads as if there were no text, exactly the
  // bound is read in full.
  desktop.copy_to_clipboard(std::string(kMaxClipboardTextBytes + 1, 'a'));
  EXPECT_EQ(read_clipboard_text(desktop), std::nullopt);
  desktop.copy_to_clipboard(std::string(kMaxClipboardTextBytes, 'a'));
  EXPECT_EQ(read_clipboard_text(desktop).value_or("").size(), kMaxClipboardTextBytes);
}

TEST_F(Clipboard, NothingSelectedGivesNothingAfterTheWait) {
  desktop.copy_to_clipboard("old");
  desktop.set_field("abc|");
  const TimePoint start = clock.now();
  EXPECT_EQ(copy(), std::optional<std::string>());
  // With no change to see, the copy gives up 250 ms after the first 15. It looks at intervals, so
  // it may end a little late, at 265 ms or more but before 273.
  EXPECT_GE(elapsed_since(start), milliseconds(15 + 250));
  EXPECT_LT(elapsed_since(start), milliseconds(15 + 250 + 8));
  // The text already there must not be passed off as a copy, and it stays in place.
  EXPECT_EQ(desktop.clipboard(), "old");
}

TEST_F(Clipboard, ALateCopyIsWaitedFor) {
  desktop.set_field("[late]");
  // The change comes well within the 250 ms and has to be noticed within 8 ms of its arrival.
  desktop.set_copy_delay(milliseconds(100));
  const TimePoint start = clock.now();
  EXPECT_EQ(copy(), std::optional<std::string>("late"));
  EXPECT_GE(elapsed_since(start), milliseconds(100));
  EXPECT_LT(elapsed_since(start), milliseconds(108));
}

TEST_F(Clipboard, WithoutAChangeCountTheCopyWaitsAFixedTimeAndReads) {
  desktop.set_change_count_available(false);
  desktop.set_field("[x]");
  const TimePoint start = clock.now();
  EXPECT_EQ(copy(), std::optional<std::string>("x"));
  // Without a count there is no change to watch for, so the copy cannot end early and takes the
  // full 155 ms.
  EXPECT_EQ(elapsed_since(start), milliseconds(15 + 140));

  // Replaces the "x" of the first copy. Without a count, a text left there would be read as if it
  // had just been copied.
  desktop.copy_non_text_to_clipboard();
  desktop.set_field("abc|");
  EXPECT_EQ(copy(), std::optional<std::string>());
}

TEST_F(Clipboard, APasteWritesTheTextSendsCmdVAndGivesTheCountInBetween) {
  desktop.set_field("ab [cd]");
  const auto count = paste_text(desktop, clock, "XY");
  ASSERT_TRUE(count);
  // The count is that of the paste's own write. Cmd+V reads the clipboard and leaves the count
  // alone, so a later difference means another writer.
  EXPECT_EQ(*count, desktop.clipboard_change_count());
  EXPECT_EQ(desktop.field(), "ab XY|");

  desktop.fail_clipboard_writes("pasteboard busy");
  desktop.clear_posted_keys();
  EXPECT_EQ(paste_text(desktop, clock, "Z"), std::unexpected(std::string("เขียน Clipboard ไม่สำเร็จ: pasteboard busy")));
  // A failed write must end the paste before Cmd+V, which would otherwise insert whatever the
  // clipboard held.
  EXPECT_TRUE(desktop.posted_keys().empty());

  // Lets writes succeed again, so the next error can come only from creating the key event.
  desktop.fail_clipboard_writes(std::nullopt);
  desktop.fail_event_creation(true);
  EXPECT_EQ(paste_text(desktop, clock, "Z"), std::unexpected(std::string("ไม่สามารถสร้าง CGEvent ได้")));
}

TEST_F(Clipboard, TheRestoreWritesBackOnlyWhenNothingElseWroteMeanwhile) {
  struct Case {
    const char* name;
    bool count_available;
    bool user_copies_meanwhile;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"untouched", true, false, "saved"},
      {"the user copied", true, true, "the user's"},
      {"no change count", false, true, "saved"},
  };
  for (const Case& c : cases) {
    desktop.set_change_count_available(c.count_available);
    desktop.set_field("a [b]");
    const SavedClipboard saved = "saved";
    const auto count = paste_text(desktop, clock, "pasted");
    ASSERT_TRUE(count);
    spawn_clipboard_restore(desktop, runtime, saved, *count);
    // At 219 ms the pasted text must still be there, as an application slow to handle Cmd+V would
    // otherwise paste the restored text.
    clock.advance(milliseconds(219));
    runtime.run_until_idle();
    EXPECT_EQ(desktop.clipboard(), "pasted") << c.name;
    if (c.user_copies_meanwhile) desktop.copy_to_clipboard("the user's");
    after_restore_delay();
    EXPECT_EQ(desktop.clipboard(), c.expected) << c.name;
  }
}

TEST_F(Clipboard, OnlyTextIsSavedAndRestoredAndAnEmptyTextIsText) {
  desktop.copy_non_text_to_clipboard();
  const SavedClipboard image = read_clipboard_text(desktop);
  EXPECT_EQ(image, std::nullopt);
  desktop.set_field("[a]");
  const auto count = paste_text(desktop, clock, "pasted");
  // With no text saved there is nothing to write back, so the pasted text stays.
  spawn_clipboard_restore(desktop, runtime, image, *count);
  after_restore_delay();
  EXPECT_EQ(desktop.clipboard(), "pasted");

  desktop.copy_to_clipboard("");
  const SavedClipboard empty = read_clipboard_text(desktop);
  // An empty text is a value and not a missing one, so the restore below replaces "other" with it.
  EXPECT_EQ(empty, std::optional<std::string>(""));
  desktop.copy_to_clipboard("other");
  restore_clipboard(desktop, empty);
  EXPECT_EQ(desktop.clipboard(), "");
}

// A restore due while another flow copies waits for the copy to be read.
// Otherwise it would see the count unchanged (the application copies late),
// put the user's old text back, and the copy would read that text instead
// of the selection.
TEST_F(Clipboard, APendingRestoreNeverRunsBetweenACopyAndItsRead) {
  desktop.copy_to_clipboard("the user's text");
  const SavedClipboard saved = read_clipboard_text(desktop);
  desktop.set_field("[first]");
  const auto pasted_count = paste_text(desktop, clock, "first fix");
  ASSERT_TRUE(pasted_count);

  desktop.set_field("second [selection]");
  // For 30 ms after Cmd+C the clipboard still holds "first fix" under the paste's count, which is
  // just when a restore would think itself free to write.
  desktop.set_copy_delay(milliseconds(30));
  desktop.set_accessibility_trusted(true);
  std::future<void> restore;
  bool restore_ran_during_copy = false;
  // The tap sees the C key that the copy sends, which puts this code between the request to copy
  // and the read. The valid() check starts the restore once.
  auto tap = desktop.create_event_tap(event_mask_of(InputEventType::KeyDown), [&](const InputEvent& event) {
    if (event.key_code == keys::kC && !restore.valid()) {
      // Needs its own thread: it has to wait for the copy, and the copy cannot go on until this
      // callback returns.
      restore = std::async(std::launch::async, [&] { clipboard_restore_task(desktop, saved, *pasted_count); });
      // These are real milliseconds, not the manual clock's: time enough for a restore that is not
      // held back to finish.
      restore_ran_during_copy = restore.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
    }
    return TapAnswer::Pass;
  });
  auto loop = desktop.attach_to_run_loop(*tap);
  tap->set_enabled(true);

  EXPECT_EQ(copy(), std::optional<std::string>("selection"));
  // The restore uses locals by reference and may still be at work; its effect can be judged only
  // after it has ended.
  restore.wait();
  EXPECT_FALSE(restore_ran_during_copy);
  // By now the copy has moved the count past pasted_count, so the restore leaves the selection
  // alone.
  EXPECT_EQ(desktop.clipboard(), "selection");
}

}  // namespace
}  // namespace quillora
