// From the key that completes a prefix to the pill's "suggest-show" with
// its completions, on the simulated desktop: the typing tap's callback, the
// completion job (the engine's completions, the read of the text before the
// caret, the anchor) and the show. The clock is a manual one and the
// application shows each key at once, so the job never waits: what is
// measured is the program's own time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "base/diag.h"
#include "memory/word_counts.h"
#include "suggest/word_suggestions.h"
#include "support/test_app.h"
#include "typing/follow_up_work.h"
#include "typing/suggestion_state.h"
#include "typing/typing_flags.h"
#include "typing/typing_tap.h"

namespace quillora {
namespace {

void BM_KeyToSuggestShow(benchmark::State& state) {
  const DiagSink previous = set_diag_sink([](std::string_view) {});
  testing::TestApp t;
  t.desktop.set_accessibility_trusted(true);
  t.desktop.open_app();
  ProgramFollowUpWork work;
  TypingTap tap(t.app, work);
  if (tap.install() != TypingTap::Install::Installed) {
    set_diag_sink(previous);
    state.SkipWithError("no tap");
    return;
  }
  TAP_STATE().store(&tap.state());
  GHOST_TEXT_ENABLED().store(true);
  t.ghost_text_enabled = true;
  (void)word_suggestions("กา", word_count_of, 3);

  std::chrono::steady_clock::time_point shown_at;
  std::size_t shows = 0;
  t.backend.on_emit([&](const testing::EmittedEvent& event) {
    if (event.name != "suggest-show") return;
    shown_at = std::chrono::steady_clock::now();
    ++shows;
  });

  std::vector<double> took_ms;
  for (auto _ : state) {
    state.PauseTiming();
    (void)hide_suggestion(t.app, std::numeric_limits<std::uint64_t>::max());
    t.clock.advance(std::chrono::seconds(6));
    t.runtime.run_until_idle();
    t.backend.pump_main();
    t.desktop.set_field("ข้าวก|");
    tap.state().clear_typing_buffers();
    (void)tap.state().append_typed_chars("ข้าวก", false);
    const std::size_t shows_before = shows;
    state.ResumeTiming();

    const auto start = std::chrono::steady_clock::now();
    t.desktop.type("า");
    t.runtime.run_until_idle();

    state.PauseTiming();
    if (shows != shows_before + 1) {
      state.SkipWithError("no pill for the completed prefix");
      break;
    }
    took_ms.push_back(std::chrono::duration<double, std::milli>(shown_at - start).count());
    state.ResumeTiming();
  }
  TAP_STATE().store(nullptr);
  GHOST_TEXT_ENABLED().store(false);
  set_diag_sink(previous);
  if (took_ms.empty()) return;
  std::ranges::sort(took_ms);
  state.SetItemsProcessed(static_cast<std::int64_t>(took_ms.size()));
  state.counters["p95_ms"] = took_ms[took_ms.size() * 95 / 100];
  state.counters["max_ms"] = took_ms.back();
}
BENCHMARK(BM_KeyToSuggestShow)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillora
