/*
 * Checks the commands that list, add and delete personal typos, both in their JSON answers and in
 * the saved file. The fixture registers the commands with a function that returns its own memory,
 * so a test can fill that memory directly and look into it after a call. These commands answer
 * during the call, so no runtime has to be run. The last test leaves the fixture out and goes
 * through the process's own memory.
 */
#include "app/personal_typo_commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands.h"
#include "base/files.h"
#include "support/temp_home.h"
#include "support/test_app.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBlank = "กรุณากรอกทั้งคำที่พิมพ์ผิดและคำที่ถูกต้อง";
constexpr const char* kSame = "คำที่ผิดและคำที่ถูกต้องไม่เหมือนกัน";

class PersonalTypoCommands : public ::testing::Test {
 protected:
  PersonalTypoCommands() {
    // A plain TestApp already answers these commands from the process's memory, as the last test
    // shows. Registering them again points them at the fixture's memory.
    register_personal_typo_commands(t.app.commands(), [this]() -> TypoMemory& { return memory; });
  }
  // Fills the map directly, past the trimming and checks of the add command. The lock is released
  // on return, before a command needs it.
  void remember(std::string typed, std::string fixed, std::uint32_t count) {
    auto locked = memory.lock();
    locked.typos()[std::move(typed)] = {std::move(fixed), count};
  }
  // Takes Json and not strings, so that a test can also pass a value of the wrong type, such as 5.
  std::optional<CommandAnswer> add(Json wrong, Json fixed) {
    return t.call("add_personal_typo", {{"wrong", std::move(wrong)}, {"fixed", std::move(fixed)}}).answer();
  }
  fs::path file() const { return home.data_folder() / "personal_typos.json"; }

  TempHome home;
  // Built from the folder of home, so home has to be declared first. The application comes last
  // and is destroyed first, as its commands refer to this memory.
  TypoMemory memory{home.data_folder()};
  TestApp t;
};

TEST_F(PersonalTypoCommands, ListIsCompactByCountDescendingThenTypedWord) {
  EXPECT_EQ(t.call("get_personal_typos").answer(), CommandAnswer::value("[]"));
  remember("b", "B b", 3);
  remember("z", "Z", 7);
  remember("a", "A", 3);
  remember("ab", "AB", 3);
  remember("ก", "ข", 3);
  // The count of 7 comes first. Words with equal counts follow in byte order: a, ab, b, then the
  // Thai word, whose UTF-8 bytes are above ASCII.
  EXPECT_EQ(t.call("get_personal_typos").answer(),
            CommandAnswer::value(R"([{"wrong":"z","fixed":"Z","count":7},{"wrong":"a","fixed":"A","count":3},)"
                                 R"({"wrong":"ab","fixed":"AB","count":3},{"wrong":"b","fixed":"B b","count":3},)"
                                 R"({"wrong":"ก","fixed":"ข","count":3}])"));
}

TEST_F(PersonalTypoCommands, AddTrimsKeepsAnExistingCountAndSaves) {
  remember("teh", "tha", 5);
  // Trimming covers the ideographic space U+3000 as well as the tab. The correction changes from
  // tha to the, but the count stays 5.
  EXPECT_EQ(add("\u3000teh\t", " the "),
            CommandAnswer::value(R"([{"wrong":"teh","fixed":"the","count":5}])"));
  EXPECT_EQ(add(" พิมผิด ", "พิมพ์ผิด"),
            CommandAnswer::value(R"([{"wrong":"teh","fixed":"the","count":5},)"
                                 R"({"wrong":"พิมผิด","fixed":"พิมพ์ผิด","count":1}])"));
  // Case matters: Teh is a new entry beside teh, and it is not identical to its correction.
  EXPECT_EQ(add("Teh", "teh"), CommandAnswer::value(R"([{"wrong":"teh","fixed":"the","count":5},)"
                                                   R"({"wrong":"Teh","fixed":"teh","count":1},)"
                                                   R"({"wrong":"พิมผิด","fixed":"พิมพ์ผิด","count":1}])"));
  EXPECT_EQ(read_personal_typos(*read_file(file())).typos,
            (PersonalTypos{{"teh", {"the", 5}}, {"พิมผิด", {"พิมพ์ผิด", 1}}, {"Teh", {"teh", 1}}}));
}

TEST_F(PersonalTypoCommands, AddRefusesBlankOrIdenticalWordsAndChangesNothing) {
  // The row of two empty strings shows that the blank check comes before the comparison. The row
  // after it shows that words are compared once trimmed.
  const struct {
    Json wrong;
    Json fixed;
    std::string error;
  } cases[] = {
      {"   ", "the", kBlank},
      {"teh", "\n", kBlank},
      {"", "", kBlank},
      {" the", "the ", kSame},
      {"teh", 5,
       "invalid args `fixed` for command `add_personal_typo`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(add(c.wrong, c.fixed), CommandAnswer::error(c.error)) << c.wrong;
  EXPECT_EQ(t.call("add_personal_typo").answer(),
            CommandAnswer::error("invalid args `wrong` for command `add_personal_typo`: "
                                 "command add_personal_typo missing required key wrong"));
  EXPECT_TRUE(memory.lock().typos().empty());
  // A refused add does not even create the file.
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(PersonalTypoCommands, DeleteMatchesTheKeyExactlyAndSavesEitherWay) {
  remember("teh", "the", 2);
  remember("adn", "and", 1);
  // Unlike add, delete does not trim: the leading space makes this another key, so both entries
  // stay.
  EXPECT_EQ(t.call("delete_personal_typo", {{"wrong", " teh"}}).answer(),
            CommandAnswer::value(R"([{"wrong":"teh","fixed":"the","count":2},{"wrong":"adn","fixed":"and","count":1}])"));
  // The file now holds both entries, although nothing was deleted.
  EXPECT_EQ(read_personal_typos(*read_file(file())).typos.size(), 2u);

  EXPECT_EQ(t.call("delete_personal_typo", {{"wrong", "teh"}}).answer(),
            CommandAnswer::value(R"([{"wrong":"adn","fixed":"and","count":1}])"));
  EXPECT_EQ(read_personal_typos(*read_file(file())).typos, (PersonalTypos{{"adn", {"and", 1}}}));
  EXPECT_EQ(t.call("delete_personal_typo").answer(),
            CommandAnswer::error("invalid args `wrong` for command `delete_personal_typo`: "
                                 "command delete_personal_typo missing required key wrong"));
}

TEST(PersonalTypoCommandsWiring, TheApplicationsCommandsUseTheProcesssMemory) {
  TempHome home;
  ASSERT_TRUE(create_private_folder(home.data_folder()));
  // Written before the application is made and the first command is called, so the process's
  // memory finds it when it loads.
  ASSERT_TRUE(write_file_atomically(home.data_folder() / "personal_typos.json", R"({"teh": ["the", 2]})"));
  TestApp t;
  EXPECT_EQ(t.call("get_personal_typos").answer(), CommandAnswer::value(R"([{"wrong":"teh","fixed":"the","count":2}])"));
  // Called without a memory argument, this sees the same entry as the command.
  EXPECT_EQ(apply_personal_typos("teh"), "the");
}

}  // namespace
}  // namespace quillora::testing
