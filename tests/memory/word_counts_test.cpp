/*
 * Checks the store of word counts: which words are dropped past the cap of 5000, when counts reach
 * the disk, and what survives a faulty file. A test usually prepares the file first, builds a
 * store on the folder, records words and then compares count_of() or the saved file. Time comes
 * from a clock moved by hand, so the 30 seconds between writes pass without waiting. Further tests
 * share one store between threads, and one folder between two stores.
 */
#include "memory/word_counts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support/diag_capture.h"
#include "support/temp_home.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Gives a test its own temporary home and clock. The stores are locals of the test bodies, so they
// are gone before the clock and folder they use.
class WordCountsTest : public ::testing::Test {
 protected:
  fs::path file() const { return home.data_folder() / "word_counts.json"; }
  // Answers none both for a missing file and for one with any fault, so a match with an expected
  // map also proves that the file was read without a problem.
  std::optional<WordCountMap> saved() const {
    const auto text = read_file(file());
    if (!text) return std::nullopt;
    auto read = read_word_counts(*text);
    if (read.problem) return std::nullopt;
    return std::move(read.counts);
  }
  void write_counts(const WordCountMap& counts) const {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(create_private_folder(home.data_folder()));
    ASSERT_TRUE(write_file_atomically(file(), word_counts_json_text(counts)));
  }
  // w0000 .. w{n-1}, each counted `count` times.
  static WordCountMap numbered_words(int n, std::uint32_t count) {
    WordCountMap counts;
    for (int i = 0; i < n; ++i) {
      char word[32];
      // The padding to four digits makes byte order agree with number order, which matters where
      // equal counts are dropped by their bytes.
      std::snprintf(word, sizeof word, "w%04d", i);
      counts[word] = count;
    }
    return counts;
  }

  TempHome home;
  ManualClock clock;
};

TEST_F(WordCountsTest, PastTheCapTheLeastUsedGoFirstInByteOrderNeverTheWordJustCounted) {
  // 4997 words and the three below fill the store to exactly 5000, so one new word forces one out.
  WordCountMap counts = numbered_words(4997, 3);
  counts["ข"] = 1;
  counts["b"] = 1;
  counts["a"] = 2;
  write_counts(counts);
  WordCounts store(home.data_folder(), clock);

  // With 5001 words, "b", "ข" and "new" share the lowest count, 1. "new" was just counted and is
  // spared, and "b" comes before "ข" in bytes, so "b" goes.
  store.record("new");
  EXPECT_EQ(store.size(), 5000u);
  EXPECT_EQ(store.count_of("b"), 0u);  // count 1, before "ข" in byte order
  EXPECT_EQ(store.count_of("ข"), 1u);
  EXPECT_EQ(store.count_of("new"), 1u);

  // The new word now has the lowest count and the smallest bytes of all, yet
  // stays; "new" (count 1) goes before "ข" (count 1) by its bytes.
  store.record("0");
  EXPECT_EQ(store.size(), 5000u);
  EXPECT_EQ(store.count_of("0"), 1u);
  EXPECT_EQ(store.count_of("new"), 0u);
  EXPECT_EQ(store.count_of("ข"), 1u);
  EXPECT_EQ(store.count_of("a"), 2u);
}

TEST_F(WordCountsTest, ALargerFileIsKeptWholeUntilTheNextRecord) {
  WordCountMap counts = numbered_words(6000, 5);
  for (int i = 0; i < 1000; ++i) counts["w" + std::to_string(1000 + i)] = 4;  // w1000..w1999 least used
  write_counts(counts);
  WordCounts store(home.data_folder(), clock);
  EXPECT_EQ(store.size(), 6000u);

  // The word is already known, so the size is still 6000 when the trimming starts. The 1000 words
  // that must go are exactly those with count 4, w1000 to w1999.
  store.record("w0001");
  EXPECT_EQ(store.size(), 5000u);
  EXPECT_EQ(store.count_of("w0001"), 6u);
  EXPECT_EQ(store.count_of("w1000"), 0u);
  EXPECT_EQ(store.count_of("w1999"), 0u);
  EXPECT_EQ(store.count_of("w2000"), 5u);
}

TEST_F(WordCountsTest, WritesAtOnceThenAtMostEvery30Seconds) {
  WordCounts store(home.data_folder(), clock);
  store.record("ครับ");
  EXPECT_EQ(read_file(file()), R"({"ครับ":1})");  // compact, Thai as it is

  clock.advance(10s);
  store.record("hello");
  clock.advance(19s);
  store.record("ครับ");
  // The records at 10 s and 29 s changed only the memory; the file still holds the first write.
  EXPECT_EQ(saved(), (WordCountMap{{"ครับ", 1}}));

  clock.advance(1s);  // 30 s after the first write
  store.record("hello");
  // One write brings over everything counted since the first, not just the word that set it off.
  EXPECT_EQ(saved(), (WordCountMap{{"ครับ", 2}, {"hello", 2}}));
  EXPECT_FALSE(fs::exists(home.data_folder() / "word_counts.json.tmp"));
}

TEST_F(WordCountsTest, FlushWritesOnlyChangedCounts) {
  WordCounts store(home.data_folder(), clock);
  store.flush();
  EXPECT_FALSE(fs::exists(file()));  // nothing counted yet

  store.record("ครับ");
  // With the file gone, a needless write would show by bringing it back.
  fs::remove(file());
  store.flush();  // written already: clean
  EXPECT_FALSE(fs::exists(file()));

  clock.advance(1s);
  store.record("ครับ");
  // Only 1 s has passed, so the record alone wrote nothing; a flush does not wait for the 30
  // seconds.
  store.flush();
  EXPECT_EQ(saved(), (WordCountMap{{"ครับ", 2}}));
}

TEST_F(WordCountsTest, RetriesAFailedWrite) {
  WordCounts store(home.data_folder(), clock);
  store.record("ครับ");
  // A folder in the file's place makes the next write fail.
  fs::remove(file());
  fs::create_directory(file());
  // Makes a write due, so the next record tries one and meets the folder.
  clock.advance(30s);
  {
    DiagCapture diag;
    store.record("ครับ");
  }
  fs::remove(file());
  // The failed attempt lost neither the count in memory nor the mark that it is unsaved, so the
  // flush writes 2.
  store.flush();  // still marked changed
  EXPECT_EQ(saved(), (WordCountMap{{"ครับ", 2}}));
}

TEST_F(WordCountsTest, TwoStoresOnOneFolderSavingAtOnceLeaveAValidFileAtEveryRead) {
  // What two programs on one data folder did: every save of either one
  // replaces the file whole.
  WordCounts first(home.data_folder(), clock);
  WordCounts second(home.data_folder(), clock);
  // Creates the file before the reader starts, since saved() answers none for a missing file and
  // that would be counted as invalid.
  first.record("ครับ");
  std::atomic<bool> saving{true};
  // A plain int is enough: only the reader thread changes it, and the test looks at it after
  // joining that thread.
  int invalid = 0;
  std::thread reader([&] {
    while (saving) {
      if (!saved()) ++invalid;
    }
  });
  std::vector<std::thread> savers;
  for (WordCounts* store : {&first, &second}) {
    savers.emplace_back([store] {
      for (int i = 0; i < 300; ++i) {
        store->record(i % 2 ? "hello" : "ครับ");
        // Forces a write in each round, as the clock stands still and no timed one would fall due.
        // The final counts are not compared, because each store overwrites the other's.
        store->flush();
      }
    });
  }
  for (auto& saver : savers) saver.join();
  saving = false;
  reader.join();
  EXPECT_EQ(invalid, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.data_folder()), fs::directory_iterator()), 1)
      << "no temporary file left";
}

TEST_F(WordCountsTest, CountsStopAtTheTop) {
  // The largest 32-bit unsigned value; one more would wrap round to 0 and make the most used word
  // the first to be dropped.
  write_counts({{"ครับ", 4294967295u}});
  WordCounts store(home.data_folder(), clock);
  store.record("ครับ");
  EXPECT_EQ(store.count_of("ครับ"), 4294967295u);
}

TEST_F(WordCountsTest, WithoutHomeCountingWorksInMemory) {
  NoHome no_home;
  WordCounts store(data_folder(), clock);
  store.record("ครับ");
  store.flush();
  EXPECT_EQ(store.count_of("ครับ"), 1u);
  EXPECT_FALSE(fs::exists(home.path() / ".local"));
}

TEST_F(WordCountsTest, AFaultyCountIsDroppedAndTheWordsAroundItAreKept) {
  const WordCountMap a{{"a", 1}};
  const struct {
    std::string text;
    WordCountMap kept;
  } cases[] = {
      {R"({"a":1,"b":-1})", a},
      {R"({"b":1.5,"a":1})", a},
      {R"({"b":4294967296,"a":1})", a},
      {R"({"b":"1","a":1})", a},
      {R"({"a":1}x)", a},
      {R"({"a":1,"b":)", a},                 // cut short
      {"{\"a\":1,\"\xff\":2}", a},            // an invalid byte
      {R"({"a":1,"b":)" + std::string(100000, '{'), a},
      {R"([1])", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const auto read = read_word_counts(c.text);
    EXPECT_EQ(read.counts, c.kept) << c.text.substr(0, 40);
    EXPECT_TRUE(read.problem.has_value()) << c.text.substr(0, 40);
  }
  // White space between the parts is accepted, and of the two values for "a" the later one, 3,
  // wins without being reported as a problem.
  const auto whole = read_word_counts(" {\n\"a\" : 1 ,\"b\":2,\"a\":3} ");
  EXPECT_EQ(whole.counts, (WordCountMap{{"a", 3}, {"b", 2}}));
  EXPECT_EQ(whole.problem, std::nullopt);
}

TEST_F(WordCountsTest, APartlyInvalidFileIsKeptBesideItselfAndItsGoodWordsSurvive) {
  // The bare x is no JSON value, so only "hello" can be kept.
  const std::string content = R"({"hello":3,"ครับ":x})";
  ASSERT_TRUE(create_private_folder(home.data_folder()));
  ASSERT_TRUE(write_file_atomically(file(), content));
  DiagCapture diag;
  WordCounts store(home.data_folder(), clock);
  EXPECT_EQ(store.count_of("hello"), 3u);
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_NE(diag.lines()[0].find("word_counts.json.invalid"), std::string::npos) << diag.lines()[0];
  store.record("ครับ");
  // "ครับ" starts again from 1, as its faulty entry gave no count to add to.
  EXPECT_EQ(saved(), (WordCountMap{{"hello", 3}, {"ครับ", 1}}));
  EXPECT_EQ(read_file(home.data_folder() / "word_counts.json.invalid"), content);
}

TEST_F(WordCountsTest, ThreadsCountingAtOnceLoseNothing) {
  WordCounts store(home.data_folder(), clock);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        store.record("ครับ");
        // The 2000 steps add up to 200 s, so timed writes fall due while other threads are
        // counting.
        clock.advance(100ms);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Saves what was counted since the last timed write; without it the file could fall short of 4 ×
  // 500 = 2000.
  store.flush();
  EXPECT_EQ(saved(), (WordCountMap{{"ครับ", 2000}}));
}

// The store itself takes any word, as "new" and "w0001" above show; this check is what tells
// countable words from the rest. "ก" is three bytes in UTF-8 but one character, and is refused.
TEST(CountableWords, OnlyKnownWordsOfTwoOrMoreCharactersAreCounted) {
  const struct {
    std::string_view word;
    bool counted;
  } cases[] = {
      {"ครับ", true},  {"hello", true}, {"Hello", false},  // only the lower-case form is listed
      {"ก", false},    {"a", false},    {"ครับบบบ", false}, {"zzqx", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_countable_word(c.word), c.counted) << c.word;
}

}  // namespace
}  // namespace quillora::testing
