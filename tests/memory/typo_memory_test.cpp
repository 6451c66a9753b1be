/*
 * Checks the memory of personal typos in three ways: replacing whole words in a text, turning the
 * entries into JSON and back, and keeping the file in step with the memory. Changes go through
 * lock(), which gives access to the map, and a save follows under the same lock object; apply()
 * then shows what the memory answers, and reading the file back shows what reached the disk. A
 * memory built with std::nullopt has no folder, so the tests of replacement leave the disk out.
 * The last tests stall a write and race eight threads, to show that readers are not held up and
 * that the newest state ends on disk.
 */
#include "memory/typo_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support/diag_capture.h"
#include "support/temp_home.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

// Changes the map and asks for the save while `locked` is alive, so no other thread's change can
// slip in between the two. insert_or_assign replaces an entry that is already there, count
// included.
void remember(TypoMemory& memory, std::string typed, std::string fixed, std::uint32_t count = 1) {
  auto locked = memory.lock();
  locked.typos().insert_or_assign(std::move(typed), PersonalTypoEntry{std::move(fixed), count});
  locked.save_personal_typos();
}

TEST(TypoMemoryApply, ReplacesWholeWordsAndKeepsWhiteSpaceAsItWas) {
  TypoMemory memory(std::nullopt);
  remember(memory, "teh", "the");
  remember(memory, "a", "an");            // one character: never applied
  remember(memory, "ไปเทีย่ว", "ไปเที่ยว");
  // A key is matched as one word, but its fix may hold spaces.
  remember(memory, "brb", "be right back");

  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"teh  teh\tx", "the  the\tx"},
      {"\n teh\r\n", "\n the\r\n"},
      {"teh\u00A0teh\u3000", "the\u00A0the\u3000"},  // no-break and ideographic spaces end words too
      {"teh. Teh tehx", "teh. Teh tehx"},            // punctuation belongs to the word; no case folding
      {"a b", "a b"},
      {"ไปเทีย่ว กัน", "ไปเที่ยว กัน"},
      {"brb", "be right back"},
      {"", ""},
  };
  // Words are compared whole and exactly: "teh. Teh tehx" splits into "teh.", "Teh" and "tehx",
  // none of which equals the key "teh", so the text comes back unchanged.
  for (const auto& c : cases) EXPECT_EQ(memory.apply(c.text), c.expected) << c.text;
}

TEST(TypoMemoryApply, AnEmptyMemoryCopiesTheText) {
  TypoMemory memory(std::nullopt);
  EXPECT_EQ(memory.apply(" teh\t "), " teh\t ");
}

TEST(TypoMemoryFile, IsWrittenPrettyWithFixedBeforeCount) {
  PersonalTypos typos;
  typos["teh"] = {"the", 2};
  EXPECT_EQ(personal_typos_json(typos),
            "{\n"
            "  \"teh\": {\n"
            "    \"fixed\": \"the\",\n"
            "    \"count\": 2\n"
            "  }\n"
            "}");
  EXPECT_EQ(personal_typos_json({}), "{}");
  typos.clear();
  // The key needs a quote and a backslash escaped and the fix a line break, while the Thai letters
  // stay as they are. The count is the largest 32-bit unsigned value, which a signed conversion
  // would print as -1.
  typos["ทำไง\"\\"] = {"ทำไง\n", 4294967295u};
  EXPECT_EQ(personal_typos_json(typos),
            "{\n  \"ทำไง\\\"\\\\\": {\n    \"fixed\": \"ทำไง\\n\",\n    \"count\": 4294967295\n  }\n}");
}

TEST(TypoMemoryFile, ReadsTheObjectAndTheArrayForm) {
  // Both forms stand in one text. Members of an entry may come in either order and the unknown
  // "note" is skipped, nested values included. "teh" appears twice as a key and the later entry
  // wins, with its count of 0 accepted.
  const auto read = read_personal_typos(
      " \n{\"teh\": {\"count\": 3, \"note\": [1, {}], \"fixed\": \"the\"},"
      " \"ครับบ\": [\"ครับ\", 4294967295], \"teh\": {\"fixed\": \"THE\", \"count\": 0}}\n\t");
  EXPECT_EQ(read.problem, std::nullopt);
  EXPECT_EQ(read.typos, (PersonalTypos{{"teh", {"THE", 0}}, {"ครับบ", {"ครับ", 4294967295u}}}));
}

TEST(TypoMemoryFile, AFaultyEntryIsDroppedAndTheEntriesAroundItAreKept) {
  // The one good entry in the cases below; it must survive whether it stands before or after the
  // faulty one.
  const PersonalTypos ok{{"ok", {"fine", 1}}};
  const PersonalTypos none;
  const struct {
    std::string text;
    PersonalTypos kept;
  } cases[] = {
      {R"({"ok": {"fixed": "fine", "count": 1}, "teh": {"fixed": "the"}})", ok},  // count missing
      {R"({"teh": {"count": 1}, "ok": ["fine", 1]})", ok},
      {R"({"teh": {"fixed": "the", "count": 1, "fixed": "then"}, "ok": ["fine", 1]})", ok},  // repeated member
      {R"({"teh": {"fixed": "the", "count": 1, "count": 2}, "ok": ["fine", 1]})", ok},
      {R"({"teh": {"fixed": "the", "count": -1}, "ok": ["fine", 1]})", ok},
      {R"({"teh": {"fixed": "the", "count": 1.0}, "ok": ["fine", 1]})", ok},
      {R"({"teh": {"fixed": "the", "count": 4294967296}, "ok": ["fine", 1]})", ok},
      {R"({"teh": {"fixed": 5, "count": 1}, "ok": ["fine", 1]})", ok},
      {R"({"teh": {"fixed": "the", "count": "1"}, "ok": ["fine", 1]})", ok},
      {R"({"teh": ["the"], "ok": ["fine", 1]})", ok},
      {R"({"teh": ["the", 1, 2], "ok": ["fine", 1]})", ok},
      {R"({"teh": [1, "the"], "ok": ["fine", 1]})", ok},
      {R"({"teh": "the", "ok": ["fine", 1]})", ok},
      {R"({"ok": ["fine", 1]} x)", ok},                          // trailing garbage
      {R"({"ok": ["fine", 1], "teh": {"fixed": "th)", ok},       // cut short
      {"{\"ok\": [\"fine\", 1], \"te\xff\": [\"the\", 1]}", ok},  // an invalid byte
      {R"({"ok": ["fine", 1], "deep": )" + std::string(100000, '[') + "}", ok},
      {R"([{"teh": {"fixed": "the", "count": 1}}])", none},
      {"", none},
  };
  // A member repeated inside an entry spoils that entry, unlike a repeated key of the outer
  // object, where the last one wins. 4294967296 is one more than a 32-bit count can hold. The
  // 100000 open brackets would exhaust the stack of a reader that called itself for each one.
  for (const auto& c : cases) {
    const auto read = read_personal_typos(c.text);
    EXPECT_EQ(read.typos, c.kept) << c.text.substr(0, 80);
    // A problem is reported even when good entries were kept, so a partial read can be told from a
    // complete one.
    EXPECT_TRUE(read.problem.has_value()) << c.text.substr(0, 80);
  }
}

TEST(TypoMemoryFile, IsLoadedOnceAndRewrittenWholeAfterEachChange) {
  TempHome home;
  const fs::path file = home.data_folder() / "personal_typos.json";
  ASSERT_TRUE(create_private_folder(home.data_folder()));
  ASSERT_TRUE(write_file_atomically(file, R"({"พิมผิด": ["พิมพ์ผิด", 3]})"));

  TypoMemory memory(home.data_folder());
  EXPECT_EQ(memory.apply("พิมผิด"), "พิมพ์ผิด");
  remember(memory, "teh", "the", 2);
  // A save writes the whole map, so the entry that came from the file must still be there, with
  // its count of 3, beside the new one.
  EXPECT_EQ(read_personal_typos(*read_file(file)).typos,
            (PersonalTypos{{"พิมผิด", {"พิมพ์ผิด", 3}}, {"teh", {"the", 2}}}));
  // Written through a temporary file that is gone afterwards.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.data_folder()), fs::directory_iterator()), 1);
}

TEST(TypoMemoryFile, APartlyInvalidFileIsKeptBesideItselfAndItsGoodEntriesSurvive) {
  TempHome home;
  const fs::path file = home.data_folder() / "personal_typos.json";
  // "old" has no count and is dropped; "brb" is complete and is kept.
  const std::string content = R"({"old": {"fixed": "gone"}, "brb": ["be right back", 2]})";
  ASSERT_TRUE(create_private_folder(home.data_folder()));
  ASSERT_TRUE(write_file_atomically(file, content));

  // Must exist before the memory does, so that the message about the faulty file is caught
  // whenever the loading happens.
  DiagCapture diag;
  TypoMemory memory(home.data_folder());
  EXPECT_EQ(memory.apply("old brb"), "old be right back");
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_NE(diag.lines()[0].find("personal_typos.json.invalid"), std::string::npos) << diag.lines()[0];

  remember(memory, "teh", "the");
  // The save replaces the main file with the good entries only; the dropped "old" lives on just in
  // the copy, which must stay byte for byte what was read.
  EXPECT_EQ(read_personal_typos(*read_file(file)).typos,
            (PersonalTypos{{"brb", {"be right back", 2}}, {"teh", {"the", 1}}}));
  EXPECT_EQ(read_file(home.data_folder() / "personal_typos.json.invalid"), content);
}

TEST(TypoMemoryFile, AMissingFileIsCreatedWithItsFoldersOnTheFirstSave) {
  TempHome home;
  TypoMemory memory(home.data_folder());
  { auto locked = memory.lock(); locked.save_personal_typos(); }
  // The folder was not created beforehand, and an empty map is still written, as "{}".
  EXPECT_EQ(read_file(home.data_folder() / "personal_typos.json"), "{}");
}

TEST(TypoMemoryFile, WithoutHomeTheMemoryWorksButNothingIsWritten) {
  TempHome home;
  NoHome no_home;
  // Asked for while `no_home` is in force, so the memory gets no folder to write to, although
  // `home` still exists for the check below.
  TypoMemory memory(data_folder());
  remember(memory, "teh", "the");
  EXPECT_EQ(memory.apply("teh"), "the");
  EXPECT_FALSE(fs::exists(home.path() / ".local"));
}

TEST(TypoMemoryFile, AWriteInProgressDoesNotHoldUpReaders) {
  TempHome home;
  std::promise<void> write_started;
  std::promise<void> finish_write;
  std::shared_future<void> finish = finish_write.get_future().share();
  // The second argument takes the place of the file writer. It reports that a write has begun and
  // then waits for the test's leave. A promise can be set only once, so a second write here would
  // throw.
  TypoMemory memory(home.data_folder(), [&](const fs::path& path, std::string_view content) {
    write_started.set_value();
    finish.wait();
    return write_file_atomically(path, content);
  });

  std::thread writer([&] { remember(memory, "teh", "the"); });
  // Once the write has begun, the change is already in the map, since remember() edits before it
  // saves.
  write_started.get_future().wait();
  // With the write stalled, the memory still answers at once.
  auto applied = std::async(std::launch::async, [&] { return memory.apply("teh"); });
  // The outcome is kept and asserted only after the writer has been released and joined. An ASSERT
  // that returned earlier would destroy a running std::thread, which ends the process.
  const bool answered = applied.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  finish_write.set_value();
  writer.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(applied.get(), "the");
  EXPECT_EQ(read_personal_typos(*read_file(home.data_folder() / "personal_typos.json")).typos,
            (PersonalTypos{{"teh", {"the", 1}}}));
}

TEST(TypoMemoryFile, ConcurrentChangesEndOnDiskInTheirLastState) {
  TempHome home;
  TypoMemory memory(home.data_folder());
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&memory, t] {
      for (int i = 0; i < 40; ++i) {
        // Each thread has ten keys of its own, such as w3_0 to w3_9, so the final map does not
        // depend on how the threads interleave; they contend only for the lock and the file.
        const std::string typed = "w" + std::to_string(t) + "_" + std::to_string(i % 10);
        // The last round over the keys is i = 30 to 39, where 32, 35 and 38 erase. Each thread
        // thus leaves seven entries, 56 in all.
        if (i % 3 == 2) {
          auto locked = memory.lock();
          locked.typos().erase(typed);
          locked.save_personal_typos();
        } else {
          remember(memory, typed, "fix" + std::to_string(i));
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // The lambda returns a copy, made before the temporary lock is released.
  const PersonalTypos in_memory = [&] { return memory.lock().typos(); }();
  EXPECT_FALSE(in_memory.empty());
  // Fails if a slower write of an older state lands after a newer one.
  EXPECT_EQ(read_personal_typos(*read_file(home.data_folder() / "personal_typos.json")).typos, in_memory);
  EXPECT_EQ(std::distance(fs::directory_iterator(home.data_folder()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace quillora::testing
