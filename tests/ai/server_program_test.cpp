/*
 * Checks, on real files in a temporary home, where find_ollama_binary looks and how
 * start_server_program launches what it is given. The search tests add files one by one and ask
 * again after each step. The launch tests run a shell script that writes down its arguments and
 * output targets, and they run the detached waiting thread by hand before they read that record.
 * PATH and the working folder belong to the whole process, so scoped objects put both back.
 */
#include "ai/server_program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

#include "ai/scoped_path.h"
#include "base/files.h"
#include "support/temp_home.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::ScopedPath;

class ScopedWorkingFolder {
 public:
  // The old folder is saved in the initialiser, before the body changes it; the destructor needs
  // that value to go back.
  explicit ScopedWorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~ScopedWorkingFolder() { fs::current_path(previous_); }

 private:
  fs::path previous_;
};

// Creates missing parent folders and replaces old content. The temporary stream closes at the end
// of its statement, so the content is on file before the permissions are set. The default
// permissions have no execute bit; a program meant to run must pass its own.
void write_file(const fs::path& path, const std::string& content, fs::perms perms = fs::perms::owner_read |
                                                                                    fs::perms::owner_write) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
  fs::permissions(path, perms);
}

class ServerProgramTest : public ::testing::Test {
 protected:
  fs::path folder(const std::string& name) {
    const auto path = home_.path() / name;
    fs::create_directories(path);
    return path;
  }

  testing::TempHome home_;
};

TEST_F(ServerProgramTest, EmptyPathElementsAreTheWorkingFolder) {
  const auto work = folder("work");
  const auto bin = folder("bin");
  // The file lacks the execute bit and is still found, so the search does not ask whether it can
  // be run.
  write_file(bin / "ollama", "not executable");
  ScopedWorkingFolder in_work(work);
  // Two empty elements come before bin. The working folder holds no such file yet, so the search
  // goes on to bin.
  ScopedPath path("::" + bin.string());
  EXPECT_EQ(find_ollama_binary({}), bin / "ollama");

  write_file(work / "ollama", "");
  // A match through an empty element comes back as the bare relative name, not as the full path in
  // work.
  EXPECT_EQ(find_ollama_binary({}), fs::path("ollama"));
}

// A folder named ollama and a link to nothing are passed over. The link in c leads to a regular
// file, and the answer is the path of the link, not of its target.
TEST_F(ServerProgramTest, OnlyRegularFilesCountAndLinksAreFollowed) {
  fs::create_directories(folder("a") / "ollama");
  fs::create_symlink(home_.path() / "missing", folder("b") / "ollama");
  write_file(folder("target") / "real", "");
  fs::create_symlink(home_.path() / "target" / "real", folder("c") / "ollama");
  ScopedPath path((home_.path() / "a").string() + ":" + (home_.path() / "b").string() + ":" +
                  (home_.path() / "c").string());
  EXPECT_EQ(find_ollama_binary({}), home_.path() / "c" / "ollama");
}

// The files appear from the lowest priority to the highest, so each new one must replace the
// answer before it: .local/bin, then the second fixed folder, then the first.
TEST_F(ServerProgramTest, FixedFoldersThenHomeLocalBinAfterPath) {
  const std::vector<fs::path> fixed = {folder("opt"), folder("usr")};
  ScopedPath path(folder("empty").string());
  EXPECT_EQ(find_ollama_binary(fixed), std::nullopt);

  write_file(home_.path() / ".local/bin/ollama", "");
  EXPECT_EQ(find_ollama_binary(fixed), home_.path() / ".local/bin/ollama");
  write_file(fixed[1] / "ollama", "");
  EXPECT_EQ(find_ollama_binary(fixed), fixed[1] / "ollama");
  write_file(fixed[0] / "ollama", "");
  EXPECT_EQ(find_ollama_binary(fixed), fixed[0] / "ollama");

  // This object saves the value set by the one above and is destroyed before it, so the original
  // PATH comes back last.
  ScopedPath unset(std::nullopt);
  EXPECT_EQ(find_ollama_binary(fixed), fixed[0] / "ollama");
}

// A stand-in server program that records its arguments and where its output goes.
fs::path write_recording_program(const fs::path& program, const fs::path& record) {
  // Inside $(...) the shell still expands $$ to the script's own process id, so readlink sees the
  // script's output and not the pipe of the substitution. The record gets one line per argument,
  // then the two targets.
  write_file(program,
             "#!/bin/sh\n"
             "out=$(/usr/bin/readlink /proc/$$/fd/1)\n"
             "err=$(/usr/bin/readlink /proc/$$/fd/2)\n"
             "printf '%s\\n' \"$@\" \"$out\" \"$err\" > '" +
                 record.string() + "'\n",
             fs::perms::owner_all);
  return program;
}

// A child that still runs gives 0 and an ended one not yet waited for gives its pid. Only a child
// already waited for gives -1 with ECHILD.
bool is_reaped(pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) == -1 && errno == ECHILD; }

TEST_F(ServerProgramTest, StartsExactlyTheFileFoundWithServeAndReapsIt) {
  const auto record = home_.path() / "record";
  const auto program = write_recording_program(folder("bin") / "ollama", record);
  ManualClock clock;
  ManualRuntime runtime(clock);

  const auto pid = start_server_program(program, runtime);
  ASSERT_TRUE(pid) << pid.error();
  // The manual runtime holds the thread's function instead of running it, so the test decides when
  // the wait happens. The record is complete only after that.
  ASSERT_EQ(runtime.detached_threads(), 1u);
  runtime.take_detached_thread(0)();  // waits for the program to end
  EXPECT_TRUE(is_reaped(*pid));
  EXPECT_EQ(read_file(record), "serve\n/dev/null\n/dev/null\n");
}

TEST_F(ServerProgramTest, ARelativeFileIsStartedFromTheWorkingFolderNotSoughtOnPath) {
  const auto work = folder("work");
  const auto record = home_.path() / "record";
  write_recording_program(work / "ollama", record);
  // A decoy on PATH with the same name: if the bare name were looked up there, the file "wrong"
  // would appear.
  write_recording_program(folder("bin") / "ollama", home_.path() / "wrong");
  ScopedWorkingFolder in_work(work);
  ScopedPath path((home_.path() / "bin").string());
  ManualClock clock;
  ManualRuntime runtime(clock);

  const auto pid = start_server_program("ollama", runtime);
  ASSERT_TRUE(pid) << pid.error();
  runtime.take_detached_thread(0)();
  EXPECT_EQ(read_file(record), "serve\n/dev/null\n/dev/null\n");
  EXPECT_FALSE(fs::exists(home_.path() / "wrong"));
}

// Without an execute bit the start fails with error 13. There is no process to wait for, so no
// thread may be detached.
TEST_F(ServerProgramTest, AFileThatCannotBeExecutedFailsWithTheSystemText) {
  write_file(folder("bin") / "ollama", "#!/bin/sh\n");
  ManualClock clock;
  ManualRuntime runtime(clock);
  EXPECT_EQ(start_server_program(home_.path() / "bin" / "ollama", runtime),
            std::unexpected(std::string("Permission denied (os error 13)")));
  EXPECT_EQ(runtime.detached_threads(), 0u);
}

}  // namespace
}  // namespace quillora
