/*
 * Covers the last two parts of an install: swapping the program file on disk and turning received
 * bytes into percentages. The swap tests look at the folder as well as the file, since a staged
 * copy must not remain after success or failure.
 */
#include "updater/install.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "base/files.h"
#include "support/temp_home.h"
#include "updater/download_progress.h"

namespace quillora {
namespace {

// Counts direct entries only; the empty braces become the end iterator.
std::size_t files_in(const std::filesystem::path& folder) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(ReplaceExecutable, SwapsTheFileAndKeepsItsMode) {
  testing::TempHome home;
  const auto program = home.path() / "quillora";
  ASSERT_TRUE(write_file_atomically(program, "old program"));
  // 0751 differs from the usual 0644 and 0755, so a mode set by default would be noticed.
  ASSERT_EQ(::chmod(program.c_str(), 0751), 0);

  ASSERT_TRUE(replace_executable(program, "new program"));
  EXPECT_EQ(read_file(program), "new program");
  struct stat info {};
  ASSERT_EQ(::stat(program.c_str(), &info), 0);
  // The mask drops the file type bits and keeps the permission bits.
  EXPECT_EQ(info.st_mode & 07777, 0751u);
  EXPECT_EQ(files_in(home.path()), 1u);
}

TEST(ReplaceExecutable, FailureLeavesNothingBehind) {
  testing::TempHome home;
  EXPECT_FALSE(replace_executable(home.path() / "missing", "new program"));
  EXPECT_EQ(files_in(home.path()), 0u);

  // The rename fails (a folder stands where the program should be): the
  // staged copy is removed again.
  const auto folder = home.path() / "quillora";
  ASSERT_TRUE(create_private_folder(folder));
  EXPECT_FALSE(replace_executable(folder, "new program"));
  // The one entry is the folder itself.
  EXPECT_EQ(files_in(home.path()), 1u);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(DownloadProgress, WholePercentagesPerPiece) {
  struct Case {
    std::optional<std::uint64_t> total;
    std::vector<std::uint64_t> pieces;
    std::vector<std::optional<std::uint64_t>> expected;
  };
  // The percentage is rounded down and capped: 1 of 3 bytes gives 33, and 1200 of 1000 gives 100.
  // An unknown or zero total gives none.
  const Case cases[] = {
      {1000, {300, 300, 300, 100}, {30, 60, 90, 100}},
      {1000, {600, 600, 10}, {60, 100, 100}},
      {3, {1, 2}, {33, 100}},
      {200, {1, 1}, {0, 1}},
      {std::nullopt, {5, 5}, {std::nullopt, std::nullopt}},
      {0, {5}, {std::nullopt}},
  };
  for (const auto& c : cases) {
    // Pieces add up inside the object, so each case needs a new one.
    DownloadProgress progress;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      EXPECT_EQ(progress.add_piece(c.pieces[i], c.total), c.expected[i]) << "piece " << i;
    }
  }
}

}  // namespace
}  // namespace quillora
