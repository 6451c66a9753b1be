// The whole offline Auto Space step on the simulated desktop, per word: the
// verdict, the Shift+Left selection, the paste, the report and the
// clipboard's restore. The clock is a manual one, so the fixed waits (key
// holds, settles, the restore delay) cost nothing here: what is measured is
// the program's own time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/diag.h"
#include "corrector/dictionary.h"
#include "support/temp_home.h"
#include "support/test_app.h"
#include "typing/auto_space.h"
#include "typing/typing_state.h"

namespace quillora {
namespace {

// Ten characters, fixed offline.
constexpr std::string_view kMisspelt = "กินข้าวกัย";

void BM_AutoSpaceStep(benchmark::State& state) {
  testing::TempHome home;
  testing::TestApp t;
  t.desktop.set_accessibility_trusted(true);
  t.desktop.open_app();
  t.desktop.copy_to_clipboard("the user's");
  const DiagSink previous = set_diag_sink([](std::string_view) {});
  const std::string before = std::string(kMisspelt) + " |";
  std::string after;
  DICTIONARY();

  std::vector<double> step_ms;
  for (auto _ : state) {
    t.desktop.set_field(before);
    const auto start = std::chrono::steady_clock::now();
    auto_fix_flow(t.app, std::string(kMisspelt), "", EVENT_SEQ().load(), false);
    t.clock.advance(std::chrono::seconds(2));
    t.runtime.run_until_idle();
    t.backend.pump_main();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    step_ms.push_back(took.count());
    state.PauseTiming();
    after = t.desktop.field();
    t.desktop.clear_posted_keys();
    state.ResumeTiming();
  }
  set_diag_sink(previous);
  if (after == before) state.SkipWithError("the word was not fixed");
  std::ranges::sort(step_ms);
  state.SetItemsProcessed(static_cast<std::int64_t>(step_ms.size()));
  state.counters["p95_ms"] = step_ms[step_ms.size() * 95 / 100];
  state.counters["max_ms"] = step_ms.back();
}
BENCHMARK(BM_AutoSpaceStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
