// Reading and writing the user's data files and other outside JSON, at
// about 0.1, 1 and 4 MB of text: each must grow in step with the text.
#include <benchmark/benchmark.h>

#include <string>

#include "base/json.h"
#include "memory/typo_memory.h"
#include "memory/word_counts.h"

namespace quillora {
namespace {

// Distinct typed words, "พิมw0", "พิมw1", …, with one replacement each.
PersonalTypos typos_of_size(std::size_t bytes) {
  PersonalTypos typos;
  std::size_t written = 0;
  // The index makes each key distinct, so no emplace is dropped as a duplicate. The size is an
  // estimate, not the length of the JSON: "พิมw0" is 11 bytes and counts as 11 * 2 + 40 = 62, so a
  // target of 100,000 stops at 1,504 entries.
  for (std::size_t i = 0; written < bytes; ++i) {
    std::string typed = "พิมw" + std::to_string(i);
    // Must come before the emplace, which moves `typed` away.
    written += typed.size() * 2 + 40;
    typos.emplace(std::move(typed), PersonalTypoEntry{"พิมพ์ผิด", 3});
  }
  return typos;
}

void BM_PersonalTyposWrite(benchmark::State& state) {
  const PersonalTypos typos = typos_of_size(static_cast<std::size_t>(state.range(0)));
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = personal_typos_json(typos);
    // Summed over the iterations from the real output, so the total below needs no multiplying by
    // the iteration count.
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["entries"] = static_cast<double>(typos.size());
}
// Each argument reaches the benchmark as state.range(0). Linear cost shows as a steady
// bytes-per-second rate across the three sizes.
BENCHMARK(BM_PersonalTyposWrite)->Arg(100'000)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

void BM_PersonalTyposRead(benchmark::State& state) {
  // Built ahead of the loop, so only the parsing is timed.
  const std::string text = personal_typos_json(typos_of_size(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(read_personal_typos(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PersonalTyposRead)->Arg(100'000)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

void BM_WordCountsRead(benchmark::State& state) {
  WordCountMap counts;
  for (std::size_t i = 0, bytes = 0; bytes < static_cast<std::size_t>(state.range(0)); ++i) {
    std::string word = "ครับ" + std::to_string(i);
    // In compact JSON the 6 covers two quotes, a colon, a comma and the two digits of 12.
    bytes += word.size() + 6;
    counts.emplace(std::move(word), 12);
  }
  const std::string text = word_counts_json_text(counts);
  for (auto _ : state) benchmark::DoNotOptimize(read_word_counts(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_WordCountsRead)->Arg(100'000)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

// An object of many keys, as a page or a server could send.
void BM_ReadJsonManyKeys(benchmark::State& state) {
  std::string text = "{";
  for (std::size_t i = 0; text.size() < static_cast<std::size_t>(state.range(0)); ++i) {
    // JSON allows no trailing comma, so it goes before each key but the first:
    // {"key0":0,"key1":1}.
    if (i > 0) text += ',';
    text += "\"key" + std::to_string(i) + "\":" + std::to_string(i);
  }
  text += '}';
  for (auto _ : state) benchmark::DoNotOptimize(read_json(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadJsonManyKeys)->Arg(100'000)->Arg(1'000'000)->Arg(4'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillora
