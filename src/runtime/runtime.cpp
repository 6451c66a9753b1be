/*
 * Runs tasks on threads that come and go with the work, and offers a hand-driven runtime for
 * tests. ThreadRuntime passes tasks to one of two worker pools, while its timer thread holds
 * delayed tasks and spawns each when due. In a pool, submit queues a task and starts a worker if
 * too few are idle; worker_loop takes tasks until it has idled too long or the pool stops.
 * Shutting down ends the timer thread first, then both pools. Tasks run, and dropped ones are
 * destroyed, with the runtime's locks free, because they may call back in.
 */
#include "runtime/runtime.h"

#include <pthread.h>

#include <memory>

#include "base/diag.h"
#include "base/files.h"

namespace quillora {
namespace {

// Idle workers leave after this long, so a burst of blocking work does not
// keep its threads for the life of the process.
constexpr auto kIdleWorkerLifetime = std::chrono::seconds(10);

constexpr std::string_view kShutDown = "the runtime has shut down";

struct ThreadStart {
  Task body;
};

void* thread_entry(void* raw) {
  // Takes ownership, so the body and its captures are destroyed on the new thread once it has run.
  std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(raw));
  start->body();
  return nullptr;
}

std::expected<pthread_t, std::string> create_thread(Task body, std::size_t stack_bytes, bool detached) {
  pthread_attr_t attr;
  if (const int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(system_error_text(rc));
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } guard{&attr};
  // 0 keeps the default size. A size below the system's minimum is refused here, before any thread
  // exists.
  if (stack_bytes != 0) {
    if (const int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
      return std::unexpected(system_error_text(rc));
    }
  }
  if (detached) pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto start = std::make_unique<ThreadStart>(ThreadStart{std::move(body)});
  pthread_t thread;
  // On failure `start` still owns the body and destroys it unrun.
  if (const int rc = pthread_create(&thread, &attr, thread_entry, start.get()); rc != 0) {
    return std::unexpected(system_error_text(rc));
  }
  start.release();  // the thread owns it now
  return thread;
}

}  // namespace

std::expected<void, std::string> run_on_thread_and_join(std::size_t stack_bytes, Task body) {
  auto thread = create_thread(std::move(body), stack_bytes, /*detached=*/false);
  if (!thread) return std::unexpected(thread.error());
  // The body may refer to the caller's locals, since this call does not return before it has
  // ended.
  pthread_join(*thread, nullptr);
  return {};
}

std::expected<void, std::string> start_system_thread(Task body) {
  auto thread = create_thread(std::move(body), 0, /*detached=*/true);
  if (!thread) return std::unexpected(thread.error());
  return {};
}

WorkerPool::WorkerPool(std::size_t max_threads, ThreadStarter start_thread)
    : max_threads_(max_threads), start_thread_(std::move(start_thread)) {}

void WorkerPool::stop() {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  work_ready_.notify_all();
  // Dropped outside the lock: their destructors may do clean-up of their own.
  dropped.clear();
}

bool WorkerPool::wait_until_idle(std::optional<TimePoint> deadline) {
  std::unique_lock lock(mutex_);
  // Counts workers, not tasks: an idle worker also holds up the wait until it leaves, which stop()
  // makes it do without sitting out its idle time.
  const auto idle = [this] { return workers_ == 0; };
  if (!deadline) {
    workers_gone_.wait(lock, idle);
    return true;
  }
  return workers_gone_.wait_until(lock, *deadline, idle);
}

void WorkerPool::submit(Task task) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    return;
  }
  queue_.push_back(std::move(task));
  // A woken worker still counts as idle until it has the lock again, so idle_ is compared with the
  // queue's length. With one idle worker and two quick submits, the first (1 >= 1) only wakes it
  // and the second (1 < 2) starts another. At the limit the task waits until a worker comes back
  // to the queue.
  if (idle_ >= queue_.size() || workers_ >= max_threads_) {
    lock.unlock();
    work_ready_.notify_one();
    return;
  }
  // Counted before the lock is released, so concurrent submits cannot pass max_threads_ together
  // and wait_until_idle already sees the coming worker.
  ++workers_;
  lock.unlock();
  auto started = start_thread_([this] { worker_loop(); });
  if (started) return;

  // Tasks moved here are destroyed on return, after the lock is released.
  std::deque<Task> stranded;
  lock.lock();
  --workers_;
  // The workers still running will come to the queue; without any, nothing would.
  if (workers_ == 0) stranded.swap(queue_);
  lock.unlock();
  workers_gone_.notify_all();
  log_line("a worker thread could not be started: " + started.error());
}

void WorkerPool::worker_loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!queue_.empty()) {
      Task task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      task();
      task = nullptr;  // destroy captures before taking the lock again
      lock.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    const bool woke = work_ready_.wait_for(lock, kIdleWorkerLifetime,
                                           [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    // False means the time ran out with the queue still empty. After stop() the wait returns true,
    // and the check above it ends the loop.
    if (!woke) break;
  }
  --workers_;
  // Notified with the lock held: a waiter cannot go on, and perhaps destroy the pool, while this
  // thread still needs workers_gone_.
  workers_gone_.notify_all();
}

ThreadRuntime::ThreadRuntime(ThreadRuntimeOptions options)
    : tasks_(options.max_task_threads, options.start_thread),
      blocking_(options.max_blocking_threads, options.start_thread),
      timer_thread_([this] { timer_loop(); }) {}

bool ThreadRuntime::shut_down(std::optional<Duration> patience) {
  // One deadline serves both pools: with 5 s of patience, 3 s spent on tasks leaves 2 s for
  // blocking work.
  const std::optional<TimePoint> deadline =
      patience ? std::optional(std::chrono::steady_clock::now() + *patience) : std::nullopt;
  std::multimap<TimePoint, Task> dropped_timers;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    dropped_timers.swap(timers_);
  }
  timer_changed_.notify_all();
  // Once joined, the timer thread can hand nothing more to the pools. A second call, such as the
  // destructor's, finds nothing to join.
  if (timer_thread_.joinable()) timer_thread_.join();
  dropped_timers.clear();
  // Both pools stop before either is waited for: a running task may hand
  // work to either, which is dropped like the rest.
  tasks_.stop();
  blocking_.stop();
  const bool tasks_ended = tasks_.wait_until_idle(deadline);
  const bool blocking_ended = blocking_.wait_until_idle(deadline);
  return tasks_ended && blocking_ended;
}

void ThreadRuntime::spawn_after(Duration delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    timers_.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  timer_changed_.notify_one();
}

void ThreadRuntime::timer_loop() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (timers_.empty()) {
      timer_changed_.wait(lock);
      continue;
    }
    const TimePoint due = timers_.begin()->first;
    // After either wait the loop looks again, since the wake may be spurious or a sooner timer may
    // now be first.
    if (std::chrono::steady_clock::now() < due) {
      timer_changed_.wait_until(lock, due);
      continue;
    }
    Task task = std::move(timers_.begin()->second);
    timers_.erase(timers_.begin());
    // spawn may destroy the task, and its captures could call spawn_after, which takes this same
    // lock.
    lock.unlock();
    spawn(std::move(task));
    lock.lock();
  }
}

std::expected<void, std::string> ThreadRuntime::start_detached_thread(Task task, std::size_t stack_bytes) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return std::unexpected(std::string(kShutDown));
  }
  auto thread = create_thread(std::move(task), stack_bytes, /*detached=*/true);
  if (!thread) return std::unexpected(thread.error());
  return {};
}

void ManualRuntime::spawn(Task task) {
  std::lock_guard lock(mutex_);
  if (!stopped_) queue_.push_back(std::move(task));
}

bool ManualRuntime::shut_down(std::optional<Duration>) {
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped.swap(queue_);
  }
  return true;
}

void ManualRuntime::spawn_after(Duration delay, Task task) {
  // The clock stores a std::function, which must be copyable, while a Task can only be moved;
  // hence the shared pointer. After shut_down the timer still fires, but spawn drops the task. The
  // runtime must be alive whenever the timer fires.
  auto shared = std::make_shared<Task>(std::move(task));
  clock_.call_at(clock_.now() + delay, [this, shared] { spawn(std::move(*shared)); });
}

std::expected<void, std::string> ManualRuntime::start_detached_thread(Task task, std::size_t) {
  std::lock_guard lock(mutex_);
  if (stopped_) return std::unexpected(std::string(kShutDown));
  detached_.push_back(std::move(task));
  return {};
}

std::size_t ManualRuntime::run_until_idle() {
  std::size_t ran = 0;
  for (;;) {
    // The lock covers only the taking, so a running task can queue more. One task that spawns one
    // other gives a count of 2.
    Task task;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
    ++ran;
  }
}

std::size_t ManualRuntime::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

std::size_t ManualRuntime::detached_threads() const {
  std::lock_guard lock(mutex_);
  return detached_.size();
}

Task ManualRuntime::take_detached_thread(std::size_t index) {
  std::lock_guard lock(mutex_);
  // The emptied slot stays, so the other indexes and detached_threads() do not shift. An index out
  // of range throws std::out_of_range.
  return std::move(detached_.at(index));
}

}  // namespace quillora
