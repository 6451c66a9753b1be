// Hot paths of the correction engine's lookup layer.
#include <benchmark/benchmark.h>

#include "base/text.h"
#include "corrector/dictionary.h"
#include "corrector/distance.h"
#include "corrector/segment.h"

namespace quillora {
namespace {

void BM_LoadDictionary(benchmark::State& state) {
  for (auto _ : state) {
    Dictionary dict = load_dictionary();
    benchmark::DoNotOptimize(dict);
  }
}
BENCHMARK(BM_LoadDictionary)->Unit(benchmark::kMillisecond);

// Two words of five characters each, as in a candidate search around a
// five-character word.
void BM_ThaiEditDistance(benchmark::State& state, const char* typed, const char* word) {
  const std::u32string a = to_code_points(typed);
  const std::u32string b = to_code_points(word);
  for (auto _ : state) {
    benchmark::DoNotOptimize(thai_edit_distance(a, b));
  }
}
BENCHMARK_CAPTURE(BM_ThaiEditDistance, one_slip, "ทำงาม", "ทำงาน");
BENCHMARK_CAPTURE(BM_ThaiEditDistance, unrelated, "ทำงาน", "ขอบใจ");

void BM_IsUnfinishedWord(benchmark::State& state, const char* text) {
  DICTIONARY();
  is_unfinished_word(text);  // fills the trust cache, as a running program has
  for (auto _ : state) {
    benchmark::DoNotOptimize(is_unfinished_word(text));
  }
}
BENCHMARK_CAPTURE(BM_IsUnfinishedWord, unfinished_greeting, "สวัสดี")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IsUnfinishedWord, finished_word, "ครับ")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_IsUnfinishedWord, long_phrase, "ขอบคุณมากครับ")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillora
