#include "ai/gemini_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "base/files.h"
#include "base/json.h"
#include "support/fake_http_server.h"
#include "support/temp_home.h"

namespace quillora {
namespace {

using testing::FakeHttpServer;
using testing::FakeReply;
using testing::NoHome;
using testing::TempHome;
namespace fs = std::filesystem;

constexpr std::string_view kModelPath = "/v1beta/models/gemini-3.5-flash-lite:generateContent";

GeminiKeyStatus none() { return {}; }
GeminiKeyStatus hint(std::string text) { return {.configured = true, .hint = std::move(text)}; }

fs::path key_path(const TempHome& home) { return home.data_folder() / "gemini_api_key"; }

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

void write_by_hand(const fs::path& path, std::string_view content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

TEST(GeminiKeyStatusJson, KeysInOrder) {
  EXPECT_EQ(dump_compact(to_json(none())), R"({"configured":false,"hint":null})");
  EXPECT_EQ(dump_compact(to_json(hint("abcd"))), R"({"configured":true,"hint":"abcd"})");
}

TEST(GeminiKeyStore, StoresTheTrimmedKeyOwnerOnlyAndHintsItsLastFourCharacters) {
  TempHome home;
  GeminiKeyStore keys{home.data_folder()};
  EXPECT_EQ(keys.status(), none());

  EXPECT_EQ(keys.store("  AIzaSyA-123456789012345678901234567wxyz \n"), hint("wxyz"));
  EXPECT_EQ(read_file(key_path(home)), "AIzaSyA-123456789012345678901234567wxyz");
  EXPECT_EQ(mode_of(key_path(home)), 0600u);
  EXPECT_EQ(keys.cached(), "AIzaSyA-123456789012345678901234567wxyz");

  EXPECT_EQ(keys.store("ab"), hint("ab"));
  // Characters, not bytes.
  EXPECT_EQ(keys.store("คีย์ลับกขค"), hint("บกขค"));
  EXPECT_EQ(keys.status(), hint("บกขค"));
}

TEST(GeminiKeyStore, AWiderOldFileIsReplacedByAnOwnerOnlyOne) {
  TempHome home;
  write_by_hand(key_path(home), "old");
  fs::permissions(key_path(home), fs::perms(0644));
  GeminiKeyStore keys{home.data_folder()};
  ASSERT_EQ(keys.cached(), "old");

  EXPECT_EQ(keys.store("new-key"), hint("-key"));
  EXPECT_EQ(mode_of(key_path(home)), 0600u);
  EXPECT_EQ(read_file(key_path(home)), "new-key");
}

TEST(GeminiKeyStore, TheFileIsReadOnceTrimmed) {
  TempHome home;
  write_by_hand(key_path(home), "key-from-file\n");
  GeminiKeyStore keys{home.data_folder()};
  EXPECT_EQ(keys.cached(), "key-from-file");
  write_by_hand(key_path(home), "changed-by-hand");
  EXPECT_EQ(keys.cached(), "key-from-file");
  EXPECT_EQ(keys.status(), hint("file"));
}

TEST(GeminiKeyStore, AnEmptyFileOrNoFileIsNoKey) {
  TempHome home;
  write_by_hand(key_path(home), " \n");
  EXPECT_EQ(GeminiKeyStore(home.data_folder()).cached(), std::nullopt);
  fs::remove(key_path(home));
  EXPECT_EQ(GeminiKeyStore(home.data_folder()).cached(), std::nullopt);
}

TEST(GeminiKeyStore, ClearingDeletesTheFileAndForgetsTheKey) {
  TempHome home;
  GeminiKeyStore keys{home.data_folder()};
  ASSERT_TRUE(keys.store("secret").has_value());
  EXPECT_EQ(keys.clear(), none());
  EXPECT_FALSE(fs::exists(key_path(home)));
  EXPECT_EQ(keys.cached(), std::nullopt);
  // Nothing to delete is fine, with or without the folder.
  EXPECT_EQ(keys.clear(), none());
  fs::remove_all(home.data_folder());
  EXPECT_EQ(keys.clear(), none());

  ASSERT_TRUE(keys.store("secret").has_value());
  EXPECT_EQ(keys.store(" \t "), none());
  EXPECT_FALSE(fs::exists(key_path(home)));
}

TEST(GeminiKeyStore, FileFailuresKeepTheCachedKey) {
  TempHome home;
  GeminiKeyStore keys{home.data_folder()};
  ASSERT_TRUE(keys.store("first").has_value());

  // A folder where the file should be can be neither replaced nor deleted.
  fs::remove(key_path(home));
  fs::create_directories(key_path(home) / "inside");
  const auto saved = keys.store("second");
  ASSERT_FALSE(saved.has_value());
  EXPECT_TRUE(saved.error().starts_with("บันทึก API Key ไม่สำเร็จ: ")) << saved.error();
  EXPECT_GT(saved.error().size(), std::string_view("บันทึก API Key ไม่สำเร็จ: ").size());
  const auto cleared = keys.clear();
  ASSERT_FALSE(cleared.has_value());
  EXPECT_TRUE(cleared.error().starts_with("ลบ API Key ไม่สำเร็จ: ")) << cleared.error();
  EXPECT_EQ(keys.cached(), "first");
}

TEST(GeminiKeyStore, AKeyWithCharactersNoOneCanSeeIsRefusedAndNothingChanges) {
  TempHome home;
  GeminiKeyStore keys{home.data_folder()};
  ASSERT_TRUE(keys.store("kept-key").has_value());
  const struct {
    std::string key;
    std::string code;
  } cases[] = {
      {"\xEF\xBB\xBFkey", "U+FEFF"},        // byte-order mark
      {"ke\xE2\x80\x8By", "U+200B"},        // zero-width space
      {"ke\xE2\x80\x8Dy", "U+200D"},        // zero-width joiner
      {"ke\xE2\x80\x8Fy", "U+200F"},        // right-to-left mark
      {"key\r\nkey", "U+000D"},
      {std::string("ke\0y", 4), "U+0000"},
      {"ke\x7Fy", "U+007F"},
      {"ke y", "U+0020"},
      {"ke\xC2\xA0y", "U+00A0"},            // no-break space inside
      {"ke\xC2\xADy", "U+00AD"},            // soft hyphen
  };
  for (const auto& c : cases) {
    const auto stored = keys.store(c.key);
    ASSERT_FALSE(stored.has_value()) << c.code;
    EXPECT_EQ(stored.error(), "API Key มีอักขระที่มองไม่เห็น (" + c.code + ") กรุณาคัดลอก Key ใหม่");
    EXPECT_EQ(keys.cached(), "kept-key") << c.code;
    EXPECT_EQ(read_file(key_path(home)), "kept-key") << c.code;
  }
  // White space around the key is only trimmed.
  EXPECT_EQ(keys.store("\xC2\xA0 new-key\r\n\t"), hint("-key"));
}

TEST(GeminiKeyStore, AFileThatIsNotUtf8TextOrNotAFileIsNoKey) {
  TempHome home;
  write_by_hand(key_path(home), "AIza\xFF\xFE-key");
  EXPECT_EQ(GeminiKeyStore(home.data_folder()).cached(), std::nullopt);
  fs::remove(key_path(home));
  fs::create_symlink("/dev/zero", key_path(home));
  EXPECT_EQ(GeminiKeyStore(home.data_folder()).cached(), std::nullopt);
}

TEST(GeminiKeyStore, ClearingRemovesCopiesLeftByAWriteThatWasKilled) {
  TempHome home;
  GeminiKeyStore keys{home.data_folder()};
  ASSERT_TRUE(keys.store("secret").has_value());
  // Named as a write of a process that is gone names its temporary file.
  const auto leftover = home.data_folder() / "gemini_api_key.tmp-2147483647-0";
  write_by_hand(leftover, "older-secret");
  EXPECT_EQ(keys.clear(), none());
  EXPECT_FALSE(fs::exists(leftover));
}

TEST(GeminiKeyStore, ASymlinkedKeyFileStaysALink) {
  TempHome home;
  const auto target = home.path() / "elsewhere" / "key";
  write_by_hand(target, "old");
  fs::create_directories(home.data_folder());
  fs::create_symlink(target, key_path(home));
  GeminiKeyStore keys{home.data_folder()};
  EXPECT_EQ(keys.store("new-key"), hint("-key"));
  EXPECT_TRUE(fs::is_symlink(key_path(home)));
  EXPECT_EQ(read_file(target), "new-key");
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(GeminiKeyStore, WithoutHomeNothingIsReadOrWritten) {
  NoHome no_home;
  GeminiKeyStore keys{data_folder()};
  EXPECT_EQ(keys.cached(), std::nullopt);
  EXPECT_EQ(keys.store("key").error(), "หาโฟลเดอร์ HOME ไม่เจอ");
  EXPECT_EQ(keys.clear(), none());
}

// --- test_gemini_api

FakeReply closing(int status, std::string body) {
  return {.status = status, .headers = {{"Connection", "close"}}, .body = std::move(body)};
}

FakeReply answer(std::string_view text) {
  return closing(200, R"({"candidates":[{"content":{"parts":[{"text":)" + dump_compact(Json(text)) + "}]}}]}");
}

class TestGeminiApi : public ::testing::Test {
 protected:
  GeminiOptions options() const { return {.base_url = server.url()}; }

  TempHome home;
  FakeHttpServer server;
  GeminiKeyStore keys{home.data_folder()};
};

TEST_F(TestGeminiApi, WithoutAnyKeyNothingIsSent) {
  EXPECT_EQ(test_gemini_api(keys, std::nullopt, "", options()).error(), "ยังไม่ได้ใส่ Gemini API Key");
  EXPECT_EQ(test_gemini_api(keys, "   ", "", options()).error(), "ยังไม่ได้ใส่ Gemini API Key");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(TestGeminiApi, AGivenKeyIsStoredOnlyAfterSuccess) {
  ASSERT_TRUE(keys.store("stored-key").has_value());
  server.reply(std::string("POST"), std::string(kModelPath), closing(400, "API_KEY_INVALID"));
  server.reply(std::string("POST"), std::string(kModelPath), answer("สวัสดีครับ"));

  EXPECT_EQ(test_gemini_api(keys, " bad-key ", "", options()).error(),
            "Gemini API Key ไม่ถูกต้องหรือไม่มีสิทธิ์ใช้งาน — กรุณาตรวจสอบคีย์อีกครั้ง");
  EXPECT_EQ(keys.cached(), "stored-key");
  EXPECT_EQ(read_file(key_path(home)), "stored-key");

  EXPECT_EQ(test_gemini_api(keys, " good-key ", "", options()), "สวัสดีครับ");
  EXPECT_EQ(keys.cached(), "good-key");
  EXPECT_EQ(read_file(key_path(home)), "good-key");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(*requests[0].header("x-goog-api-key"), "bad-key");
  EXPECT_EQ(*requests[1].header("x-goog-api-key"), "good-key");
}

TEST_F(TestGeminiApi, WithoutAGivenKeyTheStoredOneIsTestedAndNothingStored) {
  ASSERT_TRUE(keys.store("stored-key").has_value());
  fs::permissions(key_path(home), fs::perms(0400));
  server.reply(std::string("POST"), std::string(kModelPath), answer("สวัสดีครับ"));
  EXPECT_EQ(test_gemini_api(keys, std::nullopt, "", options()), "สวัสดีครับ");
  EXPECT_EQ(*server.requests().at(0).header("x-goog-api-key"), "stored-key");
  EXPECT_EQ(mode_of(key_path(home)), 0400u);  // not written again
}

TEST_F(TestGeminiApi, SendsTheSampleWithTheStandardPromptToTheNormalisedModelOnly) {
  const struct {
    const char* model;
    const char* sent;
  } rows[] = {
      {"", "gemini-3.5-flash-lite"},
      {"  ", "gemini-3.5-flash-lite"},
      {"gemini-2.5-flash-lite", "gemini-3.5-flash-lite"},
      {"gemini-2.5-flash", "gemini-3.6-flash"},
      {" gemini-3.6-flash ", "gemini-3.6-flash"},
  };
  for (const auto& row : rows) {
    FakeHttpServer fake;
    // A quota error would move a fix on to the other model; a test stays put.
    fake.reply("POST", "/v1beta/models/" + std::string(row.sent) + ":generateContent", closing(429, ""));
    EXPECT_EQ(test_gemini_api(keys, "key", row.model, {.base_url = fake.url()}).error(),
              "ใช้งานเกินโควตาต่อนาทีของโหมดฟรี กรุณารอสักครู่แล้วลองใหม่");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u) << row.model;
    const Json body = parse_json(requests[0].body).value_or(Json());
    EXPECT_EQ(body["systemInstruction"]["parts"][0]["text"], fix_prompt_set(false).system);
    EXPECT_EQ(body["contents"].size(), 27u);
    EXPECT_EQ(body["contents"].back()["parts"][0]["text"], "สวัสดีคยบ");
  }
  EXPECT_EQ(keys.cached(), std::nullopt);
}

}  // namespace
}  // namespace quillora
