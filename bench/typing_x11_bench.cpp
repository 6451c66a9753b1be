// Auto Space on the real X11 desktop, at the Low level: from the Space key,
// pressed with XTest after a misspelt word typed into the test application,
// to the corrected text in that application's text view. The program runs
// whole, on a desktop session of its own (a virtual display, the session and
// accessibility buses, a window manager), so this needs Xvfb, dbus,
// at-spi2-core and openbox, not a display of the user's.
//
// The fixed waits of the flow (the hold of every synthesised key, the
// settles) are timed apart through the runtime's clock: "own" is the rest,
// the program's own time with the target application's handling of its keys.
// It runs with word prediction on, as by default, and off.
//
// With --input-method the session runs ibus-daemon and the program types
// through its engine (where no fixed waits remain); --wayland adds that the
// test application runs as a Wayland client under weston.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string_view>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "desktop/x11/program_on_x11.h"
#include "support/eventually.h"
#include "typing/typing_state.h"

namespace quillora {
namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

// The real clock, noting when each short wait ran. The watchdog's and the
// tap's retries (seconds) are no part of a step.
class TallyClock final : public Clock {
 public:
  TimePoint now() const override { return real_clock().now(); }
  std::int64_t wall_ms() const override { return real_clock().wall_ms(); }
  void sleep_for(Duration d) override {
    const TimePoint start = now();
    real_clock().sleep_for(d);
    if (d >= std::chrono::seconds(1)) return;
    std::lock_guard lock(mutex_);
    waits_.emplace_back(start, now());
  }
  // How much of [from, to] was spent in waits (overlapping waits once).
  Duration waited(TimePoint from, TimePoint to) {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<TimePoint, TimePoint>> parts;
    for (auto [start, end] : waits_) {
      start = std::max(start, from);
      end = std::min(end, to);
      if (start < end) parts.emplace_back(start, end);
    }
    std::ranges::sort(parts);
    Duration total{};
    TimePoint covered = from;
    for (const auto& [start, end] : parts) {
      if (end <= covered) continue;
      total += end - std::max(start, covered);
      covered = end;
    }
    return total;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<TimePoint, TimePoint>> waits_;
};

class TallyRuntime final : public Runtime {
 public:
  Clock& clock() override { return clock_; }
  void spawn(Task task) override { inner_.spawn(std::move(task)); }
  void spawn_blocking(Task task) override { inner_.spawn_blocking(std::move(task)); }
  void spawn_after(Duration delay, Task task) override { inner_.spawn_after(delay, std::move(task)); }
  bool shut_down(std::optional<Duration> patience) override { return inner_.shut_down(patience); }
  std::expected<void, std::string> start_detached_thread(Task task, std::size_t stack_bytes) override {
    return inner_.start_detached_thread(std::move(task), stack_bytes);
  }
  TallyClock& tally() { return clock_; }

 private:
  ThreadRuntime inner_;
  TallyClock clock_;
};

TallyRuntime& RUNTIME() {
  static auto* runtime = new TallyRuntime;
  return *runtime;
}

// สวัสดีคยบ on a Kedmanee keyboard; Auto Space makes it สวัสดีครับ.
constexpr const char* kMisspeltKeys = "l;ylfu8p[";
const std::string kTyped = nlohmann::json("สวัสดีคยบ").dump();
const std::string kFixed = nlohmann::json("สวัสดีครับ ").dump();

double percentile(std::vector<double> values, int percent) {
  std::ranges::sort(values);
  return values[values.size() * static_cast<std::size_t>(percent) / 100];
}

void BM_AutoSpaceOnX11(benchmark::State& state) {
  testing::ProgramOnX11& program = testing::ProgramOnX11::get();
  AppSettings settings;
  settings.ai_mode = AiMode::OfflineOnly;
  settings.auto_fix_on_space = true;
  // Word prediction (on by default) reads the field at every key, beside
  // the fix's own reads.
  settings.ghost_text_enabled = state.range(0) != 0;
  program.update_settings(settings);
  testing::TestAppDriver& target = program.target();
  if (target.command("watch view") != "ok") state.SkipWithError("the test application cannot watch its view");
  program.focus("view");
  program.type_thai(true);

  // One word types the misspelt word and times its Space; the first, which
  // loads the dictionary, is not timed.
  const auto word = [&]() -> std::optional<std::pair<TimePoint, TimePoint>> {
    program.set_text("view", "");
    program.type_keys(kMisspeltKeys);
    if (!target.wait_for("! text " + kTyped)) return std::nullopt;
    const TimePoint start = real_clock().now();
    program.type_keys(" ");
    if (!target.wait_for("! text " + kFixed)) return std::nullopt;
    return std::pair(start, real_clock().now());
  };
  const auto settle = [] {
    // The step finishes (settle, clipboard restore) before the next word.
    testing::eventually([] { return !FIX_IN_PROGRESS().load(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
  };
  if (!word()) state.SkipWithError("the word was not fixed");
  settle();

  std::vector<double> total_ms;
  std::vector<double> own_ms;
  std::vector<double> fixed_ms;
  for (auto _ : state) {
    const auto timed = word();
    if (!timed) {
      state.SkipWithError("the word was not fixed");
      break;
    }
    const auto [start, end] = *timed;
    const Duration waited = RUNTIME().tally().waited(start, end);
    total_ms.push_back(Milliseconds(end - start).count());
    fixed_ms.push_back(Milliseconds(waited).count());
    own_ms.push_back(Milliseconds(end - start - waited).count());
    state.SetIterationTime(std::chrono::duration<double>(end - start - waited).count());
    settle();
  }
  if (own_ms.empty()) return;
  state.counters["own_p50_ms"] = percentile(own_ms, 50);
  state.counters["own_p95_ms"] = percentile(own_ms, 95);
  state.counters["fixed_waits_p50_ms"] = percentile(fixed_ms, 50);
  state.counters["total_p95_ms"] = percentile(total_ms, 95);
}
BENCHMARK(BM_AutoSpaceOnX11)
    ->ArgName("prediction")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora

int main(int argc, char** argv) {
  using namespace quillora::testing;
  ProgramSession session;
  // The session's own flags, taken out before the benchmark's.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--input-method") {
      session.input_method = true;
    } else if (flag == "--wayland") {
      session.input_method = session.wayland = true;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  ProgramOnX11Environment& program = start_program_on_x11(session, quillora::RUNTIME());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  program.TearDown();  // ends the process
}
