#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <future>
#include <latch>
#include <memory>

namespace quillora {
namespace {

using namespace std::chrono_literals;

TEST(ManualClock, SleepAdvancesTimeAndRunsDueTimersInOrder) {
  ManualClock clock(1'000);
  std::vector<int> order;
  const TimePoint start = clock.now();
  clock.call_at(start + 30ms, [&] { order.push_back(3); });
  clock.call_at(start + 10ms, [&] { order.push_back(1); });
  clock.call_at(start + 10ms, [&] { order.push_back(2); });
  clock.sleep_for(20ms);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_EQ(clock.now() - start, 20ms);
  EXPECT_EQ(clock.wall_ms(), 1'020);
  clock.sleep_for(10ms);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(clock.pending_timers(), 0u);
}

TEST(ManualRuntime, DelayedWorkRunsInOrderOnTheManualClock) {
  ManualClock clock;
  ManualRuntime runtime(clock);
  std::vector<std::string> ran;
  runtime.spawn_after(1500ms, [&] { ran.push_back("pause"); });
  runtime.spawn_after(220ms, [&] {
    ran.push_back("restore");
    runtime.spawn_after(100ms, [&] { ran.push_back("chained"); });
  });
  runtime.spawn([&] { ran.push_back("now"); });

  EXPECT_EQ(runtime.run_until_idle(), 1u);
  clock.advance(219ms);
  EXPECT_EQ(runtime.run_until_idle(), 0u);
  clock.advance(1ms);
  runtime.run_until_idle();
  clock.advance(100ms);
  runtime.run_until_idle();
  clock.advance(2s);
  runtime.run_until_idle();
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "restore", "chained", "pause"}));
}

TEST(ManualRuntime, RecordsDetachedThreadsWithoutStartingThem) {
  ManualClock clock;
  ManualRuntime runtime(clock);
  bool ran = false;
  ASSERT_TRUE(runtime.start_detached_thread([&] { ran = true; }, 8 << 20));
  EXPECT_FALSE(ran);
  ASSERT_EQ(runtime.detached_threads(), 1u);
  runtime.take_detached_thread(0)();
  EXPECT_TRUE(ran);
}

TEST(ThreadRuntime, GrowingPoolRunsFiftyBlockingTasksAtOnce) {
  ThreadRuntime runtime;
  constexpr int kTasks = 50;
  // Every task waits for all the others: this only finishes when all 50 run
  // at the same time.
  std::barrier all_running(kTasks + 1);
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn_blocking([&] { all_running.arrive_and_wait(); });
  }
  all_running.arrive_and_wait();
}

TEST(ThreadRuntime, DelayedTaskRunsAfterItsDelay) {
  ThreadRuntime runtime;
  std::promise<TimePoint> ran;
  const TimePoint start = std::chrono::steady_clock::now();
  runtime.spawn_after(30ms, [&] { ran.set_value(std::chrono::steady_clock::now()); });
  EXPECT_GE(ran.get_future().get() - start, 30ms);
}

TEST(ThreadRuntime, DropsPendingWorkOnShutdownAndDestroysIt) {
  auto dropped = std::make_shared<int>(0);
  std::weak_ptr<int> watch = dropped;
  {
    ThreadRuntime runtime;
    runtime.spawn_after(1h, [held = std::move(dropped)] {});
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Threads, DetachedAndJoinedThreadsWithLargeStack) {
  ThreadRuntime runtime;
  std::promise<void> detached_ran;
  ASSERT_TRUE(runtime.start_detached_thread([&] { detached_ran.set_value(); }));
  detached_ran.get_future().get();

  std::atomic<bool> joined_ran{false};
  // A buffer that would overflow a small stack.
  ASSERT_TRUE(run_on_thread_and_join(8 << 20, [&] {
    volatile char big[4 << 20];
    big[0] = 1;
    big[sizeof big - 1] = big[0];
    joined_ran = true;
  }));
  EXPECT_TRUE(joined_ran);
}

TEST(Threads, ReportsFailureToCreateInsteadOfThrowing) {
  // A stack size smaller than the minimum is refused by the system.
  const auto result = run_on_thread_and_join(1, [] {});
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
}

}  // namespace
}  // namespace quillora
