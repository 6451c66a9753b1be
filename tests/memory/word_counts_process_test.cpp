// The process's own store, in a binary of its own so that nothing else
// creates it first.
#include <gtest/gtest.h>

#include "base/files.h"
#include "memory/word_counts.h"
#include "support/temp_home.h"

namespace quillora::testing {
namespace {

TEST(ProcessWordCounts, IsCreatedOnlyByCountingAndFlushedOnlyOnceCreated) {
  TempHome home;
  const auto file = home.data_folder() / "word_counts.json";
  ASSERT_TRUE(create_private_folder(home.data_folder()));
  ASSERT_TRUE(write_file_atomically(file, R"({"ครับ":7})"));

  // Neither a look-up nor the exit flush creates the store.
  EXPECT_EQ(word_count_of("ครับ"), 0u);
  std::filesystem::remove(file);
  flush_word_counts();
  EXPECT_FALSE(std::filesystem::exists(file));
  ASSERT_TRUE(write_file_atomically(file, R"({"ครับ":7})"));

  record_typed_word("Hello");  // not counted, and the store is still not created
  EXPECT_EQ(word_count_of("ครับ"), 0u);

  record_typed_word("ครับ");
  EXPECT_EQ(word_count_of("ครับ"), 8u);
  EXPECT_EQ(read_file(file), R"({"ครับ":8})");
  record_typed_word("hello");  // within 30 s of the first write
  EXPECT_EQ(read_file(file), R"({"ครับ":8})");
  flush_word_counts();
  EXPECT_EQ(read_word_counts(*read_file(file)).counts, (WordCountMap{{"ครับ", 8}, {"hello", 1}}));
}

}  // namespace
}  // namespace quillora::testing
