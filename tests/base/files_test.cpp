#include "base/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "base/environment.h"
#include "support/diag_capture.h"
#include "support/temp_home.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::DiagCapture;
using testing::NoHome;
using testing::TempHome;

mode_t mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Files, DataFolderIsWhereTheDesktopKeepsUserData) {
  {
    TempHome home;
    EXPECT_EQ(data_folder(), home.path() / ".local" / "share" / "com.dunmarrow.app");
    {
      ScopedEnvironmentVariable data_home("XDG_DATA_HOME", "/srv/data");
      EXPECT_EQ(data_folder(), fs::path("/srv/data/com.dunmarrow.app"));
    }
    ScopedEnvironmentVariable relative("XDG_DATA_HOME", "data");
    EXPECT_EQ(data_folder(), home.data_folder()) << "a relative XDG_DATA_HOME is ignored";
  }
  NoHome no_home;
  EXPECT_FALSE(data_folder().has_value());
}

TEST(Files, TheEarlierDataFolderIsMovedOnceWholeAndNeverOverANewOne) {
  TempHome home;
  const fs::path old_folder = home.earlier_data_folder();
  const fs::path new_folder = home.data_folder();
  const auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
  };
  {
    DiagCapture diag;
    move_earlier_data_folder();
    EXPECT_TRUE(diag.lines().empty()) << "nothing to move";
    EXPECT_FALSE(fs::exists(new_folder));
  }

  write(old_folder / "shortcuts.json", "mine");
  write(old_folder / "WebKit" / "data" / "localstorage", "stored");
  {
    DiagCapture diag;
    move_earlier_data_folder();
    EXPECT_EQ(diag.lines(), std::vector<std::string>{"[Quillora] Moved the data folder from " + old_folder.string() +
                                                     " to " + new_folder.string() + "\n"});
  }
  EXPECT_FALSE(fs::exists(old_folder));
  EXPECT_EQ(read_file(new_folder / "shortcuts.json"), "mine");
  EXPECT_EQ(read_file(new_folder / "WebKit" / "data" / "localstorage"), "stored");

  // An old folder beside a new one is never moved over it.
  write(old_folder / "shortcuts.json", "older");
  {
    DiagCapture diag;
    move_earlier_data_folder();
    EXPECT_TRUE(diag.lines().empty());
  }
  EXPECT_EQ(read_file(old_folder / "shortcuts.json"), "older");
  EXPECT_EQ(read_file(new_folder / "shortcuts.json"), "mine");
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

TEST(Files, WritersInTwoProcessesAtOnceNeverMixTheirContent) {
  TempHome home;
  const auto file = home.path() / "counts.json";
  const std::string ours(64 * 1024, 'a');
  const std::string theirs(48 * 1024, 'b');
  ASSERT_TRUE(write_file_atomically(file, ours));
  constexpr int kWrites = 200;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    for (int i = 0; i < kWrites; ++i) ok = write_file_atomically(file, theirs).has_value() && ok;
    std::_Exit(ok ? 0 : 1);
  }
  std::atomic<bool> writing{true};
  int torn = 0;
  std::thread reader([&] {
    while (writing) {
      const auto text = read_file(file);
      if (!text || (*text != ours && *text != theirs)) ++torn;
    }
  });
  bool ok = true;
  for (int i = 0; i < kWrites; ++i) ok = write_file_atomically(file, ours).has_value() && ok;
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  writing = false;
  reader.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "every write of the other process succeeded";
  EXPECT_EQ(torn, 0) << "every read is one writer's whole content";
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1)
      << "no temporary file left";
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

TEST(DataFiles, OnlyARegularFileUnderItsCapIsReadAndNothingElseBlocksOrFillsMemory) {
  constexpr std::size_t kCap = 8;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<std::string> content;
    bool logged;
    bool kept;  // as <name>.invalid
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, std::nullopt, false, false},
      {"regular", [](const fs::path& p) { std::ofstream(p) << "12345678"; }, "12345678", false, false},
      {"empty", [](const fs::path& p) { std::ofstream{p}; }, "", false, false},
      {"link to a regular file",
       [](const fs::path& p) {
         std::ofstream(p.parent_path() / "target") << "abc";
         fs::create_symlink(p.parent_path() / "target", p);
       },
       "abc", false, false},
      {"too large", [](const fs::path& p) { std::ofstream(p) << "123456789"; }, std::nullopt, true, true},
      {"fifo", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, std::nullopt, true, false},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, std::nullopt, true, false},
      {"link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, std::nullopt, true, false},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, std::nullopt, true, false},
  };
  for (const auto& c : cases) {
    TempHome home;
    const auto file = home.path() / "data.json";
    c.make(file);
    DiagCapture diag;
    EXPECT_EQ(read_data_file(file, kCap), c.content) << c.name;
    ASSERT_EQ(diag.lines().size(), c.logged ? 1u : 0u) << c.name;
    if (c.logged) {
      EXPECT_NE(diag.lines()[0].find(file.string()), std::string::npos) << diag.lines()[0];
    }
    EXPECT_EQ(fs::exists(home.path() / "data.json.invalid"), c.kept) << c.name;
  }
}

TEST(DataFiles, ARejectedFileIsKeptBesideItselfReplacingAnOlderOneAndSurvivesTheNextSave) {
  TempHome home;
  const auto file = home.path() / "data.json";
  const auto kept = home.path() / "data.json.invalid";
  std::ofstream(kept) << "older";
  std::ofstream(file) << "{broken";
  DiagCapture diag;
  reject_data_file(file, file.string() + " is broken");
  EXPECT_EQ(diag.lines(), std::vector<std::string>{"[Quillora] " + file.string() + " is broken; the file is kept as " +
                                                   kept.string() + "\n"});
  ASSERT_TRUE(write_file_atomically(file, "{}"));
  EXPECT_EQ(read_file(file), "{}");
  EXPECT_EQ(read_file(kept), "{broken");
}

TEST(Files, ALinkToAFileStaysALinkAndAnyOtherLinkIsReplaced) {
  TempHome home;
  const auto target = home.path() / "real" / "data.json";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "old";
  const auto link = home.path() / "data.json";
  fs::create_symlink(target, link);
  ASSERT_TRUE(write_file_atomically(link, "new"));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read_file(target), "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file left beside the target";

  // A link to a device or to nothing is not followed: the link itself goes.
  const auto device_link = home.path() / "counts.json";
  fs::create_symlink("/dev/null", device_link);
  ASSERT_TRUE(write_file_atomically(device_link, "x"));
  EXPECT_FALSE(fs::is_symlink(device_link));
  EXPECT_EQ(read_file(device_link), "x");
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Files, StaleTemporaryFilesOfProcessesThatAreGoneAreRemoved) {
  TempHome home;
  const std::string live = std::to_string(::getpid());
  // 2147483647 is past any process number the system gives.
  const struct {
    std::string name;
    bool removed_for_all;
    bool removed_for_b;
  } files[] = {
      {"a.json.tmp-2147483647-0", true, false},
      {"b.json.tmp-2147483647-12", true, true},
      {"b.json.tmp-" + live + "-3", false, false},  // a write in progress
      {"b.json.tmp-x-1", false, false},
      {"b.json.tmp-2147483647-", false, false},
      {".tmp-2147483647-1", false, false},
      {"b.json", false, false},
      {"b.json.tmp", false, false},
  };
  for (const bool only_b : {true, false}) {
    for (const auto& f : files) std::ofstream(home.path() / f.name) << "x";
    remove_stale_temporary_files(home.path(), only_b ? "b.json" : "");
    for (const auto& f : files) {
      EXPECT_EQ(fs::exists(home.path() / f.name), !(only_b ? f.removed_for_b : f.removed_for_all))
          << f.name << (only_b ? " (b.json only)" : "");
    }
  }
}

TEST(Files, AFailedWriteLogsOneLineNamingTheFile) {
  TempHome home;
  const auto file = home.path() / "data.json";
  fs::create_directories(file / "in-the-way");
  DiagCapture diag;
  ASSERT_FALSE(write_file_atomically(file, "x"));
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_NE(diag.lines()[0].find(file.string()), std::string::npos) << diag.lines()[0];
}

TEST(Files, WriteIntoMissingFolderFailsWithSystemText) {
  TempHome home;
  const auto result = write_file_atomically(home.path() / "nope" / "f", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory");
}

}  // namespace
}  // namespace quillora
