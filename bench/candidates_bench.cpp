// Spelling candidates and the offline run correction: the work behind an Auto
// Space verdict, which has to feel instant while someone types.
//
// "Cold" runs start every iteration with empty candidate and trust caches, as
// for text the program has never seen; "warm" runs ask again about the same text.
#include <benchmark/benchmark.h>

#include "corrector/candidates.h"
#include "corrector/run_correction.h"

namespace quillora {
namespace {

// A search over the embedded dictionary that has seen nothing yet.
struct FreshSearch {
  TrustCache trust_cache;
  WordTrust trust{DICTIONARY(), trust_cache, PRESERVE_CHAT_SLANG};
  CandidateSearch search{trust, NEAR_WORD_INDEX()};
};

template <typename Ask>
void run_cold(benchmark::State& state, Ask ask) {
  NEAR_WORD_INDEX();
  for (auto _ : state) {
    state.PauseTiming();
    auto fresh = std::make_unique<FreshSearch>();
    state.ResumeTiming();
    benchmark::DoNotOptimize(ask(fresh->search));
    state.PauseTiming();
    fresh.reset();
    state.ResumeTiming();
  }
}

// "ภาษาไท": six characters, "ภาษาไทย" without its last letter.
void BM_EditCandidatesCold(benchmark::State& state) {
  run_cold(state, [](const CandidateSearch& s) { return s.edit_candidates("ภาษาไท"); });
}
BENCHMARK(BM_EditCandidatesCold)->Unit(benchmark::kMillisecond);

void BM_SplitCandidatesCold(benchmark::State& state, const char* word) {
  run_cold(state, [word](const CandidateSearch& s) { return s.split_candidates(word); });
}
BENCHMARK_CAPTURE(BM_SplitCandidatesCold, greeting, "สวสดี")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SplitCandidatesCold, language, "ภาษไทย")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SplitCandidatesCold, phrase, "ไปกินข้าวกัยเพื่อน")->Unit(benchmark::kMillisecond);

// Eighteen characters: "go eat with friends" with one slip.
constexpr const char* kEighteen = "ไปกินข้าวกัยเพื่อน";

void BM_SegmentCandidatesCold(benchmark::State& state) {
  run_cold(state, [](const CandidateSearch& s) { return s.segment_candidates(kEighteen); });
}
BENCHMARK(BM_SegmentCandidatesCold)->Unit(benchmark::kMillisecond);

void BM_SegmentCandidatesWarm(benchmark::State& state) {
  FreshSearch fresh;
  fresh.search.segment_candidates(kEighteen);
  for (auto _ : state) {
    benchmark::DoNotOptimize(fresh.search.segment_candidates(kEighteen));
  }
}
BENCHMARK(BM_SegmentCandidatesWarm)->Unit(benchmark::kMillisecond);

void BM_CorrectMixedText(benchmark::State& state) {
  const char* paragraph =
      "สวัสดีครับ วันนี้ผมอยากไปกินข้าวกัยเพื่อนที่ร้ายอาหารใกล้บ้าย ตอนนี ok ไหม "
      "พรุ่งนี้ต้องส่งไฟล report ให้หัวหน้า 3 ชิ้น แล้วก็อัพเดทแอพในมือถือด้วย ขอบคุนมากครับ";
  correct_mixed_text(paragraph);
  for (auto _ : state) {
    benchmark::DoNotOptimize(correct_mixed_text(paragraph));
  }
}
BENCHMARK(BM_CorrectMixedText)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
