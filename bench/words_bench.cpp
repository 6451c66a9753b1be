// The engine's front door: the Auto Space verdict per typed word and the
// offline fix of a whole text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "base/text.h"
#include "corrector/dictionary.h"
#include "corrector/word_lists.h"
#include "corrector/words.h"

namespace quillora {
namespace {

std::string no_personal_typos(std::string_view text) { return std::string(text); }

// Builds the word lists and the engine's indexes, as the pre-warm thread of a
// running program does, without touching the words measured.
void warm_up_engine() {
  DICTIONARY();
  ENGLISH_WORDS();
  COMMON_ENGLISH_WORDS();
  benchmark::DoNotOptimize(suggest_for_text(AiMode::OllamaFast, "ทดลองง", no_personal_typos));
}

// The verdict on each word of a set, one call per word and iteration. Besides
// the mean per word, reports the 95th percentile and the slowest call. The
// engine caches what it learns about words; the first_call runs (registered
// first, one iteration) see each word for the first time.
void BM_SuggestForText(benchmark::State& state, AiMode mode, std::vector<std::string> words) {
  warm_up_engine();
  std::vector<double> call_ms;
  for (auto _ : state) {
    for (const std::string& word : words) {
      const auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(suggest_for_text(mode, word, no_personal_typos));
      const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
      call_ms.push_back(took.count());
    }
  }
  std::ranges::sort(call_ms);
  state.SetItemsProcessed(static_cast<std::int64_t>(call_ms.size()));
  state.counters["p95_ms"] = call_ms[call_ms.size() * 95 / 100];
  state.counters["max_ms"] = call_ms.back();
}

const std::vector<std::string> kCorrectThai = {
    "ครับ", "ขอบคุณ", "ภาษาไทย", "สวัสดี", "คอมพิวเตอร์", "ประเทศ", "วันนี้", "อยาก", "เพื่อน", "ทำงาน",
};
// Slips of up to 10 characters, most of which do not cut into trusted words.
const std::vector<std::string> kMisspeltThai = {
    "คยบ",      "ขอบคุน",    "ทำงาม",   "กินข้าวกัย", "สวัสดีคับ", "เพือน",   "ประเทด",
    "คอมพิวเตอ", "อยาห",     "ภาษาไท",  "ขอบคุนคับ", "ไปทำงาม",  "หนังสื",   "โรงเรีบน",
    "อาหาน",    "นักเรีบน",   "ทำไมอ",   "ทีทำงาน",   "คิดถึ",     "เดินทา",   "ขอโทด",
    "อร่อบ",     "พรุ่งนี",     "ปัญหร",    "เข้าใข",     "คอมพิวเตอร", "ประชุน",  "ร้านอาหา",
};
const std::vector<std::string> kWrongLayout = {
    "l;ylfu", "8jt", ";yo", "xitgmL", "wmp", "็ำสสน", "ฤญณ", "ภถ", "้ำสสนม", "แฟืงะ",
};
const std::vector<std::string> kEnglish = {
    "hello", "meeting", "coool", "project", "thanks", "recieve", "wrok", "tast", "API", "qzxv",
};
const std::vector<std::string> kUrls = {
    "https://example.com/a", "www.example.com", "me@example.com", "snake_case", "3.14",
};

BENCHMARK_CAPTURE(BM_SuggestForText, first_call_correct_thai, AiMode::OllamaFast, kCorrectThai)
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SuggestForText, first_call_misspelt_thai, AiMode::OllamaFast, kMisspeltThai)
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SuggestForText, first_call_wrong_layout, AiMode::OllamaFast, kWrongLayout)
    ->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SuggestForText, first_call_english, AiMode::OllamaFast, kEnglish)
    ->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_SuggestForText, correct_thai, AiMode::OllamaFast, kCorrectThai)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SuggestForText, misspelt_thai, AiMode::OllamaFast, kMisspeltThai)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SuggestForText, wrong_layout, AiMode::OllamaFast, kWrongLayout)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SuggestForText, english, AiMode::OllamaFast, kEnglish)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SuggestForText, urls, AiMode::OllamaFast, kUrls)->Unit(benchmark::kMillisecond);

// About 5 KB of chat-like text: Thai with slips, English with typos, words
// typed in the wrong layout, addresses and numbers.
std::string mixed_text() {
  const std::string paragraph =
      "สวัสดีครับ วันนี้ผมอยากส่งไฟล์งานให้ดูหน่อย ขอบคุนมากครับ meeting at 10:30 with the team\n"
      "l;ylfu 8jt ไปกินข้าวกัยเพื่อนไหม the coool project is ready, please review\t"
      "https://example.com/docs และ me@example.com ภาษาไท ทำงามเสร็จแล้ว wrok tomorrow ็ำสสน API\n";
  std::string text;
  while (text.size() < 5 * 1024) text += paragraph;
  return text;
}

void BM_FixWords(benchmark::State& state) {
  warm_up_engine();
  const std::string text = mixed_text();
  for (auto _ : state) {
    benchmark::DoNotOptimize(fix_words(text, no_personal_typos));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_FixWords)->Unit(benchmark::kMillisecond);

// A text of at least `bytes` bytes: `piece` repeated.
std::string repeated_to(std::string_view piece, std::int64_t bytes) {
  std::string text;
  text.reserve(static_cast<std::size_t>(bytes) + piece.size());
  while (std::ssize(text) < bytes) text += piece;
  return text;
}

// Thai of at least `bytes` bytes without a space: dictionary words of count
// 1000 or more in a fixed pseudo-random order, one in `slip_every` with two
// neighbouring characters swapped (0: none), so that little repeats.
std::string thai_run(std::int64_t bytes, int slip_every) {
  std::vector<std::u32string_view> words;
  for (const DictEntry& entry : DICTIONARY().entries()) {
    if (entry.count >= 1000) words.push_back(entry.chars);
  }
  std::uint64_t state = 12345;
  const auto next = [&] {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::size_t>(state >> 33);
  };
  std::u32string chars;
  std::string text;
  for (std::size_t i = 0; std::ssize(text) < bytes; ++i) {
    std::u32string word(words[next() % words.size()]);
    if (slip_every > 0 && i % static_cast<std::size_t>(slip_every) == 0) {
      const std::size_t at = next() % (word.size() - 1);
      std::swap(word[at], word[at + 1]);
    }
    text += to_utf8(word);
  }
  return text;
}

// Every character drawn from the Thai block at random.
std::string thai_noise(std::int64_t bytes) {
  std::uint64_t state = 54321;
  std::string text;
  while (std::ssize(text) < bytes) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    text += to_utf8(static_cast<char32_t>(0x0E01 + (state >> 33) % 0x5A));
  }
  return text;
}

// Long pastes, one call over the whole text; sizes of 0.1, 1 and 4 MB.
template <typename MakeText>
void BM_FixWordsLongText(benchmark::State& state, MakeText make_text) {
  warm_up_engine();
  const std::string text = make_text(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(fix_words(text, no_personal_typos));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void long_text_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(100'000)->Arg(1'000'000)->Arg(4'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);
}

// Thai without a space: correct words, words with a slip now and then, noise.
BENCHMARK_CAPTURE(BM_FixWordsLongText, thai_run_correct, [](std::int64_t bytes) {
  return thai_run(bytes, 0);
})->Apply(long_text_sizes);
BENCHMARK_CAPTURE(BM_FixWordsLongText, thai_run_with_slips, [](std::int64_t bytes) {
  return thai_run(bytes, 5);
})->Apply(long_text_sizes);
BENCHMARK_CAPTURE(BM_FixWordsLongText, thai_noise, thai_noise)->Apply(long_text_sizes);
// Lower-case English, every word misspelt.
BENCHMARK_CAPTURE(BM_FixWordsLongText, misspelt_english, [](std::int64_t bytes) {
  return repeated_to(
      "teh coool wrok recieve tast helo meetign projetc thnaks plaese reveiw "
      "tomorow becuase definately seperate untill wich freind beleive ",
      bytes);
})->Apply(long_text_sizes);

}  // namespace
}  // namespace quillora
