#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "support/diag_capture.h"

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

// Tasks that block until the test opens the gate, as on a server that never
// answers; counts how many run at once.
class BlockedTasks {
 public:
  Task task() {
    return [this] {
      std::unique_lock lock(mutex_);
      peak_ = std::max(peak_, ++running_);
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
      --running_;
      ++finished_;
      changed_.notify_all();
    };
  }
  // Generous: only a broken pool makes these wait that long.
  bool wait_until_running(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 60s, [&] { return running_ == count; });
  }
  bool open_and_wait_until_finished(std::size_t count) {
    std::unique_lock lock(mutex_);
    open_ = true;
    changed_.notify_all();
    return changed_.wait_for(lock, 60s, [&] { return finished_ == count; });
  }
  std::size_t peak() {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t running_ = 0;
  std::size_t peak_ = 0;
  std::size_t finished_ = 0;
  bool open_ = false;
};

TEST(ThreadRuntime, ThousandsOfBlockedTasksQueueBeyondTheThreadLimit) {
  constexpr std::size_t kTasks = 3'000;
  const struct {
    const char* name;
    void (Runtime::*spawn)(Task);
  } rows[] = {{"tasks", &Runtime::spawn}, {"blocking work", &Runtime::spawn_blocking}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ThreadRuntime runtime({.max_task_threads = 16, .max_blocking_threads = 16});
    BlockedTasks blocked;
    for (std::size_t i = 0; i < kTasks; ++i) (runtime.*row.spawn)(blocked.task());
    ASSERT_TRUE(blocked.wait_until_running(16));
    ASSERT_TRUE(blocked.open_and_wait_until_finished(kTasks));
    EXPECT_EQ(blocked.peak(), 16u);
  }
}

TEST(ThreadRuntime, TasksWaitingOnBlockingWorkNeverStarveIt) {
  ThreadRuntime runtime({.max_task_threads = 4, .max_blocking_threads = 1});
  std::latch done(8);
  for (int i = 0; i < 8; ++i) {
    runtime.spawn([&] {
      std::promise<void> read;
      runtime.spawn_blocking([&] { read.set_value(); });
      read.get_future().wait();
      done.count_down();
    });
  }
  done.wait();
}

TEST(ThreadRuntime, AThreadThatCannotStartFailsItsTaskInsteadOfAborting) {
  // The task's captures are how it answers when it never runs (a command's
  // reply answers from its destructor).
  struct Answer {
    std::atomic<int>* dropped;
    ~Answer() {
      if (dropped != nullptr) ++*dropped;
    }
    Answer(std::atomic<int>* counter) : dropped(counter) {}
    Answer(Answer&& other) noexcept : dropped(std::exchange(other.dropped, nullptr)) {}
  };
  const auto failing = [](Task) -> std::expected<void, std::string> { return std::unexpected("no more threads"); };

  // No worker at all: the task is dropped at once, answering, and one line says why.
  {
    testing::DiagCapture diag;
    std::atomic<int> dropped{0};
    std::atomic<bool> ran{false};
    ThreadRuntime runtime({.start_thread = failing});
    runtime.spawn([&ran, answer = Answer(&dropped)] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(diag.lines(),
              std::vector<std::string>{"[Quillora] a worker thread could not be started: no more threads\n"});
  }
  // A worker still runs: the task waits for it instead.
  {
    testing::DiagCapture diag;
    int started = 0;
    ThreadRuntime runtime({.start_thread = [&](Task body) -> std::expected<void, std::string> {
      if (++started > 1) return std::unexpected("no more threads");
      return start_system_thread(std::move(body));
    }});
    BlockedTasks blocked;
    runtime.spawn(blocked.task());
    ASSERT_TRUE(blocked.wait_until_running(1));
    runtime.spawn(blocked.task());
    EXPECT_EQ(diag.lines().size(), 1u);
    EXPECT_TRUE(blocked.open_and_wait_until_finished(2));
    EXPECT_EQ(blocked.peak(), 1u);
  }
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

// What a shut-down leaves: the running task ends before it returns, and
// nothing else runs, not even what that task asks for meanwhile.
TEST(ThreadRuntime, ShutDownWaitsForRunningTasksAndDropsEveryOther) {
  ThreadRuntime runtime;
  auto delayed = std::make_shared<int>(0);
  std::weak_ptr<int> delayed_gone = delayed;
  std::atomic<bool> delayed_ran{false}, later_ran{false}, running_ended{false};
  runtime.spawn_after(1h, [held = std::move(delayed), &delayed_ran] { delayed_ran = true; });
  std::promise<void> running;
  std::weak_ptr<int> later_gone;
  runtime.spawn_blocking([&] {
    running.set_value();
    // Asks for more work once the shut-down has begun: the delayed task is
    // dropped first.
    while (!delayed_gone.expired()) std::this_thread::sleep_for(1ms);
    auto later = std::make_shared<int>(0);
    later_gone = later;
    runtime.spawn([held = std::move(later), &later_ran] { later_ran = true; });
    runtime.spawn_after(0ms, [&later_ran] { later_ran = true; });
    std::this_thread::sleep_for(50ms);
    running_ended = true;
  });
  running.get_future().wait();

  EXPECT_TRUE(runtime.shut_down(std::nullopt));
  EXPECT_TRUE(running_ended);
  EXPECT_TRUE(later_gone.expired());
  EXPECT_FALSE(runtime.start_detached_thread([&later_ran] { later_ran = true; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(delayed_ran);
  EXPECT_FALSE(later_ran);
}

TEST(ThreadRuntime, ShutDownWithPatienceSaysWhenATaskStillRuns) {
  ThreadRuntime runtime;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> running;
  runtime.spawn([&running, released] {
    running.set_value();
    released.wait();
  });
  running.get_future().wait();
  EXPECT_FALSE(runtime.shut_down(10ms));
  release.set_value();
  EXPECT_TRUE(runtime.shut_down(std::nullopt));
}

TEST(ManualRuntime, NothingRunsOnceShutDown) {
  ManualClock clock;
  ManualRuntime runtime(clock);
  bool ran = false;
  runtime.spawn([&] { ran = true; });
  runtime.spawn_after(10ms, [&] { ran = true; });
  EXPECT_TRUE(runtime.shut_down(std::nullopt));
  runtime.spawn([&] { ran = true; });
  runtime.spawn_after(10ms, [&] { ran = true; });
  clock.advance(1s);
  EXPECT_EQ(runtime.run_until_idle(), 0u);
  EXPECT_FALSE(runtime.start_detached_thread([&] { ran = true; }));
  EXPECT_FALSE(ran);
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
