#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "support/temp_home.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::NoHome;
using testing::TempHome;

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Files, DataFolderFollowsHome) {
  {
    TempHome home;
    EXPECT_EQ(data_folder(), home.data_folder());
  }
  NoHome no_home;
  EXPECT_FALSE(data_folder().has_value());
}

TEST(Files, CreatesDataFolderReadableByTheUserOnly) {
  TempHome home;
  ASSERT_TRUE(create_private_folder(home.data_folder()));
  EXPECT_EQ(mode_of(home.data_folder()), 0700u);
  EXPECT_TRUE(create_private_folder(home.data_folder()));  // already there
}

TEST(Files, WritesWholeFileAndReadsItBack) {
  TempHome home;
  const auto file = home.path() / "a.json";
  ASSERT_TRUE(write_file_atomically(file, "first"));
  ASSERT_TRUE(write_file_atomically(file, "second"));
  EXPECT_EQ(read_file(file), "second");
  EXPECT_FALSE(read_file(home.path() / "missing"));
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

TEST(Files, FailedWriteLeavesTheOldFileIntact) {
  TempHome home;
  const auto file = home.path() / "counts.json";
  ASSERT_TRUE(write_file_atomically(file, "old content"));

  // A file-size limit makes the write fail midway.
  struct rlimit old_limit{};
  ::getrlimit(RLIMIT_FSIZE, &old_limit);
  struct rlimit small = old_limit;
  small.rlim_cur = 4;
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto result = write_file_atomically(file, std::string(1000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(read_file(file), "old content");
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

TEST(Files, AFixedTemporaryNameLeftBehindIsWrittenOver) {
  TempHome home;
  const auto file = home.path() / "counts.json";
  const auto temp = home.path() / "counts.json.tmp";
  ASSERT_TRUE(write_file_atomically(temp, "a longer half-written text"));
  ASSERT_TRUE(write_file_through(file, temp, "new"));
  EXPECT_EQ(read_file(file), "new");
  EXPECT_FALSE(fs::exists(temp));
}

TEST(Files, OwnerOnlyModeHoldsBeforeAnyContentExists) {
  TempHome home;
  const auto file = home.path() / "secret";
  std::ofstream(file) << "old";
  fs::permissions(file, fs::perms(0644));
  const mode_t old_umask = ::umask(0);  // even a permissive umask must not widen it
  ASSERT_TRUE(write_file_atomically(file, "key", FileAccess::OwnerOnly));
  ::umask(old_umask);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_file(file), "key");
}

TEST(Files, WriteIntoMissingFolderFailsWithSystemText) {
  TempHome home;
  const auto result = write_file_atomically(home.path() / "nope" / "f", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory");
}

}  // namespace
}  // namespace quillora
