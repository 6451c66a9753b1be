// Where work runs: tasks on a worker pool that grows on demand up to a limit
// (a task may block on the network or on short waits), blocking work on a
// pool of its own, delayed tasks that hold no worker while they wait, and
// threads of their own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.h"

namespace quillora {

// A unit of work. Dropping a task that never ran destroys what it holds, so
// clean-up that must happen either way belongs in its captures' destructors.
using Task = std::move_only_function<void()>;

class Runtime {
 public:
  virtual ~Runtime() = default;
  virtual Clock& clock() = 0;
  virtual void spawn(Task task) = 0;
  // Work that blocks (file writes, reads of other applications).
  virtual void spawn_blocking(Task task) = 0;
  // Runs `task` after `delay` without holding a worker while it waits.
  virtual void spawn_after(Duration delay, Task task) = 0;
  // A thread of its own, never joined. `stack_bytes` 0 means the default.
  // The error is the system's text when the thread cannot be created.
  virtual std::expected<void, std::string> start_detached_thread(Task task, std::size_t stack_bytes = 0) = 0;
  // From now on no task starts: delayed and queued tasks are dropped, and
  // so are tasks and threads asked for later. Then waits until no task runs,
  // at most `patience` when one is given; false when some still run then.
  // Threads of their own are not waited for. What tasks reach must outlive
  // this call, not the runtime.
  virtual bool shut_down(std::optional<Duration> patience) = 0;
};

// Runs `body` on a new thread with the given stack size and waits for it.
// The error is the system's text when the thread cannot be created.
std::expected<void, std::string> run_on_thread_and_join(std::size_t stack_bytes, Task body);

// Starts a detached thread running `body`; the error is the system's text.
using ThreadStarter = std::function<std::expected<void, std::string>(Task body)>;
std::expected<void, std::string> start_system_thread(Task body);

struct ThreadRuntimeOptions {
  // Most threads running tasks, and most running blocking work. Work beyond
  // them waits its turn, so a burst of tasks stuck on a silent server cannot
  // exhaust the system's threads.
  std::size_t max_task_threads = 64;
  std::size_t max_blocking_threads = 64;
  ThreadStarter start_thread = start_system_thread;
};

// Threads created when work comes and no worker is idle, up to a limit; they
// leave after a while without work.
class WorkerPool {
 public:
  WorkerPool(std::size_t max_threads, ThreadStarter start_thread);
  ~WorkerPool() { shut_down(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // A task that no thread can be started for, with no worker left to take
  // it, is dropped: its captures give their answers as they are destroyed.
  void submit(Task task);
  // Drops queued tasks; later tasks are dropped too.
  void stop();
  // Waits until no task runs, at most until `deadline` when one is given;
  // false when some still run then.
  bool wait_until_idle(std::optional<TimePoint> deadline);
  void shut_down() {
    stop();
    (void)wait_until_idle(std::nullopt);
  }

 private:
  void worker_loop();

  const std::size_t max_threads_;
  const ThreadStarter start_thread_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable workers_gone_;
  std::deque<Task> queue_;
  std::size_t idle_ = 0;
  std::size_t workers_ = 0;
  bool stopping_ = false;
};

// The real runtime: a pool for tasks, a separate one for blocking work (so
// a task waiting on blocking work never starves it of threads), and one timer
// thread.
class ThreadRuntime final : public Runtime {
 public:
  explicit ThreadRuntime(ThreadRuntimeOptions options = {});
  // Drops queued and delayed tasks, waits for running ones.
  ~ThreadRuntime() override { (void)shut_down(std::nullopt); }
  ThreadRuntime(const ThreadRuntime&) = delete;
  ThreadRuntime& operator=(const ThreadRuntime&) = delete;

  Clock& clock() override { return real_clock(); }
  void spawn(Task task) override { tasks_.submit(std::move(task)); }
  void spawn_blocking(Task task) override { blocking_.submit(std::move(task)); }
  void spawn_after(Duration delay, Task task) override;
  std::expected<void, std::string> start_detached_thread(Task task, std::size_t stack_bytes = 0) override;
  // Call from one thread at a time, never from a task.
  bool shut_down(std::optional<Duration> patience) override;

 private:
  void timer_loop();

  WorkerPool tasks_;
  WorkerPool blocking_;

  std::mutex mutex_;
  bool stopping_ = false;
  std::condition_variable timer_changed_;
  std::multimap<TimePoint, Task> timers_;
  std::thread timer_thread_;
};

// The runtime of tests: nothing runs until the test says so. Delayed tasks
// are timers on the manual clock that queue the task when they come due.
class ManualRuntime final : public Runtime {
 public:
  explicit ManualRuntime(ManualClock& clock) : clock_(clock) {}

  Clock& clock() override { return clock_; }
  void spawn(Task task) override;
  void spawn_blocking(Task task) override { spawn(std::move(task)); }
  void spawn_after(Duration delay, Task task) override;
  std::expected<void, std::string> start_detached_thread(Task task, std::size_t stack_bytes = 0) override;
  // Nothing runs meanwhile: the test runs the tasks.
  bool shut_down(std::optional<Duration> patience) override;

  // Runs queued tasks, including those they queue, until none is left.
  // Returns how many ran.
  std::size_t run_until_idle();
  std::size_t queued() const;
  // Threads asked for are recorded, not started; a test may run them.
  std::size_t detached_threads() const;
  Task take_detached_thread(std::size_t index);

 private:
  ManualClock& clock_;
  mutable std::mutex mutex_;
  bool stopped_ = false;
  std::deque<Task> queue_;
  std::vector<Task> detached_;
};

}  // namespace quillora
