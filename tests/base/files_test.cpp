/*
 * Runs the file helpers against real folders in a temporary home: finding and moving the data
 * folder, writing files atomically, reading them under a cap, and clearing up leftovers. Failures
 * are provoked for real where possible, with resource limits, forked processes, pipes and device
 * links, while the move takes a replaceable rename so that errors and kills can be placed at a
 * chosen step. Most checks look at what is left on disk as well as at the result, since a stray
 * temporary file or half-made copy counts as a failure. Process-wide settings such as the umask
 * and the size limit are put back right after the call under test.
 */
#include "base/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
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

// The process a test killed mid-move.
pid_t& killed_pid() {
  // Known only once a killed_at case has forked, long after the table is built, so the expected
  // log lines read it through this function when they are compared.
  static pid_t pid = 0;
  return pid;
}

// Keeps the permission bits alone. If stat fails the zeroed struct gives 0, which matches none of
// the modes expected here.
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
      // The inner block ends this value before the relative one below is set.
      ScopedEnvironmentVariable data_home("XDG_DATA_HOME", "/srv/data");
      EXPECT_EQ(data_folder(), fs::path("/srv/data/com.dunmarrow.app"));
    }
    ScopedEnvironmentVariable relative("XDG_DATA_HOME", "data");
    EXPECT_EQ(data_folder(), home.data_folder()) << "a relative XDG_DATA_HOME is ignored";
  }
  NoHome no_home;
  // With no home there is nothing to build a path from, so the result is empty rather than a
  // relative or root path.
  EXPECT_FALSE(data_folder().has_value());
}

TEST(Files, TheEarlierDataFolderIsMovedOnceWholeAndNeverOverANewOne) {
  TempHome home;
  const fs::path old_folder = home.earlier_data_folder();
  const fs::path new_folder = home.data_folder();
  const auto write = [](const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is on disk
    // before the move starts.
    std::ofstream(path) << text;
  };
  {
    DiagCapture diag;
    move_earlier_data_folder();
    EXPECT_TRUE(diag.lines().empty()) << "nothing to move";
    // A start with nothing to move must not create the new folder either: an existing new folder
    // would stop a later move.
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

// Each row is an old folder whose move once lost or stranded data. The first
// start may keep the old folder in use; the next one, with nothing in its way
// any more, leaves the data whole at the new place and nothing behind: no
// copy (one holds the Gemini key), no old folder, no empty Library.
TEST(Files, TheEarlierDataFolderIsMovedWholeOrStaysInUseUntilItCanBe) {
  using Lines = std::vector<std::string>;
  // Each case gets its own temporary home inside the loop, after the table is built, so the
  // table's functions take the paths as an argument.
  struct Places {
    fs::path home, old_folder, new_folder;
  };
  // A row is used in this order: data names where the files go, prepare adds the obstacle,
  // first_start runs and is compared with first_log, then the locks are released and an ordinary
  // start is compared with next_log.
  struct Case {
    const char* name;
    // The rest of the case, once the data is in place.
    std::function<void(const Places&, std::vector<int>& held)> prepare;
    // Where the data is first put; the old folder itself unless a link leads there.
    std::function<fs::path(const Places&)> data;
    std::function<void()> first_start;
    std::function<Lines(const Places&)> first_log;
    // Where the data folder is after the first start.
    bool old_in_use;
    std::function<Lines(const Places&)> next_log;
  };
  const auto moved = [](const Places& at) {
    return "[Quillora] Moved the data folder from " + at.old_folder.string() + " to " + at.new_folder.string() + "\n";
  };
  // The reason is the only part that varies: the system's text for an errno, or the message about
  // an entry that cannot be copied.
  const auto stays = [](const Places& at, const std::string& why) {
    return "[Quillora] Could not move the data folder from " + at.old_folder.string() + " to " +
           at.new_folder.string() + ": " + why + "; the data folder stays at " + at.old_folder.string() +
           ", and the next start tries again\n";
  };
  const auto removed_copy = [](const fs::path& copy) {
    return "[Quillora] Removed " + copy.string() + ", left by a move of the data folder that was cut short\n";
  };
  const auto old_folder_itself = [](const Places& at) { return at.old_folder; };
  // A program that runs on the old folder, holding its lock `name` there.
  const auto holding = [](std::string name) {
    // A flock lasts as long as its open descriptor, so the descriptor goes into held and stays
    // open through the first start. LOCK_NB makes a conflict fail the test instead of hanging it.
    return [name](const Places& at, std::vector<int>& held) {
      held.push_back(::open((at.old_folder / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      ASSERT_EQ(::flock(held.back(), LOCK_EX | LOCK_NB), 0);
    };
  };
  const auto runs_on = [](std::string who) {
    return [who](const Places& at) {
      return Lines{"[Quillora] " + who + " runs on the data folder " + at.old_folder.string() +
                   ": it stays there, and a later start moves it to " + at.new_folder.string() + "\n"};
    };
  };
  const auto nothing = [](const Places&, std::vector<int>&) {};
  const auto start = [] { move_earlier_data_folder(); };
  // A start whose renames fail with these errors, one by one (0: done).
  const auto start_failing = [](std::vector<int> errors) {
    // The counter lives in the mutable lambda and runs across the renames of one start. With
    // {EXDEV, EIO} the first rename reports another file system, which leads to a copy, and the
    // second, which puts that copy in place, fails. Calls past the end of the list really rename.
    return [errors] {
      move_earlier_data_folder({[errors, calls = std::size_t{0}](const fs::path& from, const fs::path& to) mutable {
        const std::size_t call = calls++;
        if (call < errors.size() && errors[call] != 0) return errors[call];
        return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
      }});
    };
  };
  // A move across file systems killed at its n-th rename (the copy put in
  // place, then the old folder put out of the way), after doing it when
  // `done`: what a SIGKILL leaves. Run in a child, which the kill ends.
  const auto killed_at = [](int n, bool done) {
    // Since the first rename is always answered with EXDEV, n is 2 for putting the copy in place
    // and 3 for moving the old folder aside. killed_at(2, false) leaves a finished copy beside the
    // new place and the old folder whole, so the old one stays in use. killed_at(3, true) leaves
    // the new folder in place and the old one under its ".moving-" name, so only that remains to
    // be removed.
    return [n, done] {
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        move_earlier_data_folder({[n, done, calls = 0](const fs::path& from, const fs::path& to) mutable {
          if (++calls == 1) return EXDEV;
          if (calls == n) {
            // SIGKILL cannot be caught, so no destructor or cleanup code gets to tidy up after
            // this point.
            if (done) (void)::rename(from.c_str(), to.c_str());
            ::raise(SIGKILL);
          }
          return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        }});
        // Reached only if the n-th rename never came. The child then ends normally, which the
        // parent's WIFSIGNALED check reports, and _Exit keeps it from running the rest of the
        // tests or the exit handlers.
        std::_Exit(0);
      }
      int status = 0;
      // Waiting also reaps the child, so its number no longer belongs to a process when the next
      // start meets the leftovers.
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      killed_pid() = child;
    };
  };
  // The leftover's name is the folder it was made for, then ".moving-" and the number of the
  // process that made it. The number is read on each call, so this must run after the kill.
  const auto killed_copy = [&](const fs::path& folder) {
    return fs::path(folder.string() + ".moving-" + std::to_string(killed_pid()));
  };
  const Case cases[] = {
      {"a relative link to the data, which was moved as a dangling link",
       [](const Places& at, std::vector<int>&) {
         // In this case the data lies elsewhere, so nothing has made the link's parent folder yet.
         fs::create_directories(at.old_folder.parent_path());
         // A relative link is resolved from the folder that holds it: two steps up from
         // Library/Application Support is the home, where the data function put the files.
         fs::create_directory_symlink("../../elsewhere/quillora", at.old_folder);
       },
       [](const Places& at) { return at.home / "elsewhere" / "quillora"; }, start,
       [&](const Places& at) { return Lines{moved(at)}; }, false, [](const Places&) { return Lines{}; }},
      {"a move across file systems, copied whole", nothing, old_folder_itself, start_failing({EXDEV}),
       [&](const Places& at) { return Lines{moved(at)}; }, false, [](const Places&) { return Lines{}; }},
      {"a move across file systems with a pipe inside, which cannot be copied",
       [](const Places& at, std::vector<int>&) {
         // A pipe has no content to copy, so the copying move gives up and the old folder stays.
         // The next start uses a plain rename, which takes the pipe along.
         ASSERT_EQ(::mkfifo((at.old_folder / "pipe").c_str(), 0600), 0);
       },
       old_folder_itself, start_failing({EXDEV}),
       [&](const Places& at) {
         return Lines{stays(at, (at.old_folder / "pipe").string() + " is neither a folder, a file nor a link")};
       },
       true, [&](const Places& at) { return Lines{moved(at)}; }},
      {"a move the system refuses", nothing, old_folder_itself, start_failing({EACCES}),
       [&](const Places& at) { return Lines{stays(at, std::strerror(EACCES))}; }, true,
       [&](const Places& at) { return Lines{moved(at)}; }},
      {"a copy that cannot be put in place", nothing, old_folder_itself, start_failing({EXDEV, EIO}),
       [&](const Places& at) { return Lines{stays(at, std::strerror(EIO))}; }, true,
       [&](const Places& at) { return Lines{moved(at)}; }},
      {"an earlier build running on the old folder", holding("instance-0.lock"), old_folder_itself, start,
       runs_on("An earlier build of Quillora"), true, [&](const Places& at) { return Lines{moved(at)}; }},
      {"this build running on the old folder, which it could not move before", holding("instance.lock"),
       old_folder_itself, start, runs_on("Quillora"), true, [&](const Places& at) { return Lines{moved(at)}; }},
      {"a move across file systems killed before its copy was put in place", nothing, old_folder_itself,
       killed_at(2, false), [](const Places&) { return Lines{}; }, true,
       [&](const Places& at) { return Lines{removed_copy(killed_copy(at.new_folder)), moved(at)}; }},
      {"a move across file systems killed while the old folder was removed", nothing, old_folder_itself,
       killed_at(3, true), [](const Places&) { return Lines{}; }, false,
       [&](const Places& at) { return Lines{removed_copy(killed_copy(at.old_folder))}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const Places at{home.path(), home.earlier_data_folder(), home.data_folder()};
    const fs::path data = c.data(at);
    fs::create_directories(data / "WebKit" / "data");
    std::ofstream(data / "shortcuts.json") << "mine";
    std::ofstream(data / "WebKit" / "data" / "localstorage") << "stored";
    // Written with owner-only access so that the 0600 check at the end shows the mode survives a
    // copy as well as a rename.
    ASSERT_TRUE(write_file_atomically(data / "gemini_api_key", "key", FileAccess::OwnerOnly));
    std::vector<int> held;
    c.prepare(at, held);
    {
      DiagCapture diag;
      c.first_start();
      EXPECT_EQ(diag.lines(), c.first_log(at));
    }
    // data_folder follows the outcome: while the move has not happened it has to name the old
    // folder, or the program would start with no data.
    EXPECT_EQ(data_folder(), c.old_in_use ? at.old_folder : at.new_folder);
    EXPECT_EQ(read_file(*data_folder() / "shortcuts.json"), "mine") << "the data folder in use has the data";
    // Closing the descriptors drops the locks, which is how the other program goes away before the
    // second start.
    for (const int fd : held) ::close(fd);

    // A fresh capture, so that only the second start's lines are compared. This start uses the
    // real rename in every case.
    DiagCapture diag;
    move_earlier_data_folder();
    EXPECT_EQ(diag.lines(), c.next_log(at));
    EXPECT_EQ(data_folder(), at.new_folder);
    EXPECT_EQ(read_file(at.new_folder / "shortcuts.json"), "mine");
    EXPECT_EQ(read_file(at.new_folder / "WebKit" / "data" / "localstorage"), "stored");
    EXPECT_EQ(read_file(at.new_folder / "gemini_api_key"), "key");
    EXPECT_EQ(mode_of(at.new_folder / "gemini_api_key"), 0600u);
    EXPECT_FALSE(fs::exists(home.path() / "Library")) << "only emptied folders were there";
    // Leftover copies are made next to the folder they belong to, so listing the parent would show
    // one.
    for (const auto& entry : fs::directory_iterator(at.new_folder.parent_path())) {
      EXPECT_EQ(entry.path(), at.new_folder) << "nothing else beside the new folder";
    }
  }
}

TEST(Files, OnlyTheFoldersTheMoveEmptiedAreRemoved) {
  TempHome home;
  fs::create_directories(home.earlier_data_folder());
  std::ofstream(home.earlier_data_folder() / "shortcuts.json") << "mine";
  // Preferences keeps Library from being empty, so the removal of emptied parents has to stop
  // below it, after Application Support.
  fs::create_directories(home.path() / "Library" / "Preferences");
  move_earlier_data_folder();
  EXPECT_FALSE(fs::exists(home.path() / "Library" / "Application Support"));
  EXPECT_TRUE(fs::is_directory(home.path() / "Library" / "Preferences"));
  EXPECT_EQ(read_file(home.data_folder() / "shortcuts.json"), "mine");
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
  // The second write has to replace the first rather than append to it or refuse an existing file.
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
  // Only the soft limit is lowered, which lets the process raise it again. With 4 bytes allowed, a
  // write of 1000 cannot finish.
  small.rlim_cur = 4;
  // By default SIGXFSZ ends the process. Ignored, it lets the write return an error instead, so
  // this must be set before the limit is lowered and put back after the limit is raised.
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  const auto result = write_file_atomically(file, std::string(1000, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  // Asserted only after the limit is restored, since a failed assertion leaves the test and would
  // keep the limit for those that follow.
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  EXPECT_EQ(read_file(file), "old content");
  EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 1);
}

TEST(Files, WritersInTwoProcessesAtOnceNeverMixTheirContent) {
  TempHome home;
  const auto file = home.path() / "counts.json";
  // The two contents differ in both letter and length, so a mixture or a cut-off text equals
  // neither.
  const std::string ours(64 * 1024, 'a');
  const std::string theirs(48 * 1024, 'b');
  // Written before anyone reads, so a reader that finds no file has caught a gap during
  // replacement.
  ASSERT_TRUE(write_file_atomically(file, ours));
  constexpr int kWrites = 200;
  // The fork comes before the reader thread starts: a child of a threaded process keeps only the
  // calling thread and may inherit locks nobody will release.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool ok = true;
    // The write stands before && ok, so the loop goes on writing after a failure and still
    // remembers it.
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
  // Cleared only after both writers are done, so reads overlap all the writes. torn needs no
  // atomic because it is read after the join.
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
  // The file starts out readable by everyone; the replacement must not take over that mode.
  fs::permissions(file, fs::perms(0644));
  const mode_t old_umask = ::umask(0);  // even a permissive umask must not widen it
  ASSERT_TRUE(write_file_atomically(file, "key", FileAccess::OwnerOnly));
  ::umask(old_umask);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(read_file(file), "key");
}

TEST(DataFiles, OnlyARegularFileUnderItsCapIsReadAndNothingElseBlocksOrFillsMemory) {
  // The cap is inclusive: 8 bytes are read, 9 are refused.
  constexpr std::size_t kCap = 8;
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::optional<std::string> content;
    bool logged;
    // Only the oversized regular file is set aside. Pipes, devices and folders are logged and left
    // where they are, and a missing file is not even logged, being the normal state before a first
    // save.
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
    // An assertion rather than an expectation, because the next check indexes the first line.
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
  // The broken file is renamed over the older .invalid one, so only the latest rejected content is
  // kept. The save that follows makes a new data.json and leaves the kept file alone.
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
  // The write goes through to the target's own folder, so that is where a temporary file could be
  // left; replacing the link itself would strand the real data.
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
  // The link's target must still be a device: with enough rights, a write that followed the link
  // could have replaced it with an ordinary file.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST(Files, StaleTemporaryFilesOfProcessesThatAreGoneAreRemoved) {
  TempHome home;
  const std::string live = std::to_string(::getpid());
  // 2147483647 is past any process number the system gives.
  const struct {
    // A temporary name is the file's name, ".tmp-", a process number, "-" and a counter. Rows that
    // lack a name before the suffix, a numeric process or a counter are somebody else's files and
    // stay.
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
    // Both passes start from the full set, since the first one removes some of the files. With
    // b.json named, the stale file of a.json has to survive.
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
  // A file cannot be renamed over a folder, so the write fails at its last step.
  fs::create_directories(file / "in-the-way");
  DiagCapture diag;
  ASSERT_FALSE(write_file_atomically(file, "x"));
  ASSERT_EQ(diag.lines().size(), 1u);
  EXPECT_NE(diag.lines()[0].find(file.string()), std::string::npos) << diag.lines()[0];
}

TEST(Files, WriteIntoMissingFolderFailsWithSystemText) {
  TempHome home;
  // The missing parent is not created; the caller gets the system's own text for the error.
  const auto result = write_file_atomically(home.path() / "nope" / "f", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory");
}

}  // namespace
}  // namespace quillora
