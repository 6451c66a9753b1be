// Hot paths of the user's data: counting a finished word and completing the
// word being typed, both once per keystroke or word.
#include <benchmark/benchmark.h>

#include "memory/word_counts.h"
#include "runtime/clock.h"
#include "suggest/word_suggestions.h"

namespace quillora {
namespace {

void BM_WordSuggestions(benchmark::State& state, const char* text) {
  prewarm_suggestions();
  for (auto _ : state) {
    benchmark::DoNotOptimize(word_suggestions(text, word_count_of, 3));
  }
}
BENCHMARK_CAPTURE(BM_WordSuggestions, thai_two_characters, "กา")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WordSuggestions, thai_after_a_word, "ไปกินข้า")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_WordSuggestions, latin, "th")->Unit(benchmark::kMicrosecond);

// A store at its 5000-word cap, in memory only (no file to write).
struct FullStore {
  FullStore() {
    const auto& words = THAI_PREFIX_LIST();
    for (std::size_t i = 0; i < kMaxCountedWords; ++i) {
      store.record(words[i].word);
      store.record(words[i].word);
    }
  }
  WordCounts store{std::nullopt, real_clock()};
};

void record(WordCounts& store, std::string_view word) {
  if (is_countable_word(word)) store.record(word);
}

void BM_RecordTypedWordKnown(benchmark::State& state) {
  FullStore full;
  const auto& words = THAI_PREFIX_LIST();
  std::size_t i = 0;
  for (auto _ : state) {
    record(full.store, words[i].word);
    i = (i + 1) % kMaxCountedWords;
  }
}
BENCHMARK(BM_RecordTypedWordKnown)->Unit(benchmark::kMicrosecond);

// Every word is new, so every record removes the least used word.
void BM_RecordTypedWordPruning(benchmark::State& state) {
  FullStore full;
  const auto& words = THAI_PREFIX_LIST();
  std::size_t i = kMaxCountedWords;
  for (auto _ : state) {
    record(full.store, words[i].word);
    if (++i == words.size()) i = kMaxCountedWords;
  }
}
BENCHMARK(BM_RecordTypedWordPruning)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillora
