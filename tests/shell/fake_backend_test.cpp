// The fake shell keeps the main-thread rule that the real one depends on.
#include "support/fake_backend.h"

#include <gtest/gtest.h>

#include <thread>

namespace quillora::testing {
namespace {

TEST(FakeBackend, RecordsWindowOperationsMadeOffTheMainThread) {
  FakeBackend backend;
  FakeWindow& hud = backend.add_window("hud");
  // join() ends the thread before the next call, so the two calls cannot overlap. set_focusable
  // runs on the test's own thread and leaves no record.
  std::thread([&] { (void)hud.set_position({1, 2}); }).join();
  (void)hud.set_focusable(false);
  EXPECT_EQ(backend.off_main_thread_calls(), std::vector<std::string>{"hud.set_position(1,2)"});
}

TEST(FakeBackend, PostedWorkRunsOnTheMainThreadWhenPumped) {
  FakeBackend backend;
  FakeWindow& suggest = backend.add_window("suggest");
  std::thread([&] {
    (void)backend.post_to_main([&] { (void)suggest.set_size({300, 40}); });
  }).join();
  // Posting only queues the work: the size stays unset until pump_main runs the one queued task,
  // which it counts in its result.
  EXPECT_EQ(suggest.size(), std::nullopt);
  EXPECT_EQ(backend.pump_main(), 1u);
  EXPECT_EQ(suggest.size(), (LogicalSize{300, 40}));
  EXPECT_TRUE(backend.off_main_thread_calls().empty());
}

}  // namespace
}  // namespace quillora::testing
