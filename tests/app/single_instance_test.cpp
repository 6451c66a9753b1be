#include "app/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "base/files.h"
#include "support/temp_home.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Guard = std::unique_ptr<InstanceGuard>;

// The first start's side; with `serving`, answering on a thread of its own,
// without it a program that lets no one in (stopped, say).
class RunningInstance {
 public:
  RunningInstance(const fs::path& folder, std::string_view display, ManualClock& clock, bool serving = true)
      : runtime_(clock) {
    auto claim = claim_single_instance(folder, display, clock);
    EXPECT_TRUE(claim && std::holds_alternative<Guard>(*claim)) << "the first start holds the data folder";
    if (!claim || !std::holds_alternative<Guard>(*claim)) return;
    guard_ = std::move(std::get<Guard>(*claim));
    if (!serving) return;
    EXPECT_TRUE(guard_->serve(runtime_, [this] { ++shown_; }));
    thread_ = std::thread(runtime_.take_detached_thread(0));
  }
  ~RunningInstance() { end(); }
  void end() {
    guard_.reset();
    if (thread_.joinable()) thread_.join();
  }
  int shown() const { return shown_; }

 private:
  ManualRuntime runtime_;
  Guard guard_;
  std::thread thread_;
  std::atomic<int> shown_{0};
};

// The abstract name of `name`'s socket.
std::pair<sockaddr_un, socklen_t> abstract_address(std::string_view name) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

// The socket name the running program recorded on the lock file's second line.
std::string recorded_socket_name(const fs::path& folder) {
  std::ifstream lock(folder / "instance.lock");
  std::string line;
  std::getline(lock, line);
  std::getline(lock, line);
  return line;
}

// A connection of our own to the running program's socket, which sends what
// a test says and never reads.
int raw_connection(const fs::path& folder) {
  const auto [address, size] = abstract_address(recorded_socket_name(folder));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), size), 0) << std::strerror(errno);
  return fd;
}

// Another process listening on an abstract name and never answering: as
// another user (nobody) when the tests run as root, else as the same one.
class Squatter {
 public:
  explicit Squatter(std::string_view name) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    const auto [address, size] = abstract_address(name);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls between fork and exit.
      ::close(ready[0]);
      if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(1);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      const char took = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0 && ::listen(fd, 4) == 0;
      (void)!::write(ready[1], &took, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char took = 0;
    took_ = ::read(ready[0], &took, 1) == 1 && took;
    ::close(ready[0]);
  }
  ~Squatter() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool took() const { return took_; }

 private:
  static constexpr uid_t kNobody = 65534;
  pid_t pid_ = -1;
  bool took_ = false;
};

std::string kind_of(const std::expected<InstanceClaim, std::string>& claim) {
  if (!claim) return "error";
  if (std::holds_alternative<Guard>(*claim)) return "first";
  if (std::holds_alternative<AnsweredByRunningInstance>(*claim)) {
    return "answered on " + std::get<AnsweredByRunningInstance>(*claim).display;
  }
  if (std::holds_alternative<RunningInstanceBusy>(*claim)) return "busy";
  if (std::holds_alternative<EarlierBuildRunning>(*claim)) return "earlier build";
  return "silent on " + std::get<RunningInstanceSilent>(*claim).display;
}

TEST(SingleInstance, ALaterStartFromAnyDisplayIsAnsweredByTheOneRunningOnTheDataFolder) {
  TempHome home;
  ManualClock clock;
  const auto folder = home.data_folder();
  auto running = std::make_unique<RunningInstance>(folder, ":5", clock);

  // The same display however it is written, and another display: each later
  // start shows the main window on the running program's display.
  for (const char* display : {":5", ":5.0", "unix:5", ":6", "host:10.0"}) {
    SCOPED_TRACE(display);
    EXPECT_EQ(kind_of(claim_single_instance(folder, display, clock)), "answered on :5");
  }
  EXPECT_EQ(running->shown(), 5);

  // Once the running one has ended, what it left behind does not stop the next start.
  running->end();
  RunningInstance next(folder, ":6", clock);
  EXPECT_EQ(kind_of(claim_single_instance(folder, ":5", clock)), "answered on :6");
  EXPECT_EQ(next.shown(), 1);
}

// Each row is a data folder that once let a second program run beside the
// first, or ran one without any lock.
TEST(SingleInstance, NeverRunsTwoProgramsOnOneDataFolderAndRefusesWhatCannotBeMadeSureOf) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path& home)> folder;
    const char* first;
    const char* second;
    // What must hold afterwards.
    std::function<void(const fs::path& home)> after = [](const fs::path&) {};
  };
  const auto data_folder_of = [](const fs::path& home) {
    return home / ".local" / "share" / "com.dunmarrow.app";
  };
  // Locks the test holds for a case, as another program would.
  std::vector<int> held;
  const auto in_data_folder = [&](std::function<void(const fs::path& folder)> put) {
    return [&, put](const fs::path& home) {
      fs::create_directories(data_folder_of(home));
      put(data_folder_of(home));
      return data_folder_of(home);
    };
  };
  const Case cases[] = {
      {"a home path of 120 characters",
       [&](const fs::path& home) {
         const auto deep = home / std::string(120 - home.string().size() - 1, 'h');
         EXPECT_EQ(deep.string().size(), 120u);
         return data_folder_of(deep);
       },
       "first", "answered on :0"},
      {"a directory at the socket path of old",
       [&](const fs::path& home) {
         fs::create_directories(data_folder_of(home) / "instance-0.socket");
         return data_folder_of(home);
       },
       "first", "answered on :0"},
      {"a directory at the lock path",
       [&](const fs::path& home) {
         fs::create_directories(data_folder_of(home) / "instance.lock");
         return data_folder_of(home);
       },
       "error", "error"},
      {"a link at the lock path, which once had its target overwritten",
       in_data_folder([](const fs::path& folder) {
         std::ofstream(folder.parent_path() / "target") << "keep me";
         fs::create_symlink("../target", folder / "instance.lock");
       }),
       "error", "error",
       [&](const fs::path& home) {
         EXPECT_EQ(read_file(data_folder_of(home).parent_path() / "target"), "keep me");
         EXPECT_TRUE(fs::is_symlink(data_folder_of(home) / "instance.lock"));
       }},
      {"a pipe at the lock path",
       in_data_folder([](const fs::path& folder) { ::mkfifo((folder / "instance.lock").c_str(), 0600); }), "error",
       "error"},
      {"a lock file of another user (of the user when the tests do not run as root)",
       in_data_folder([](const fs::path& folder) {
         std::ofstream(folder / "instance.lock") << "";
         if (::geteuid() == 0) {
           EXPECT_EQ(::chown((folder / "instance.lock").c_str(), 65534, 65534), 0);
         }
       }),
       ::geteuid() == 0 ? "error" : "first", ::geteuid() == 0 ? "error" : "answered on :0"},
      {"an earlier build running on the data folder, with a lock per display",
       in_data_folder([&](const fs::path& folder) {
         held.push_back(::open((folder / "instance-0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
         EXPECT_EQ(::flock(held.back(), LOCK_EX | LOCK_NB), 0);
       }),
       "earlier build", "earlier build"},
      {"a file where the data folder goes",
       [&](const fs::path& home) {
         fs::create_directories(home / ".local");
         std::ofstream(home / ".local" / "share") << "a file";
         return data_folder_of(home);
       },
       "error", "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    ManualClock clock;
    ManualRuntime runtime(clock);
    const fs::path folder = c.folder(home.path());
    auto first = claim_single_instance(folder, ":0", clock);
    EXPECT_EQ(kind_of(first), c.first) << (first ? "" : first.error());
    std::thread serving;
    if (first && std::holds_alternative<Guard>(*first)) {
      ASSERT_TRUE(std::get<Guard>(*first)->serve(runtime, [] {}));
      serving = std::thread(runtime.take_detached_thread(0));
    }
    EXPECT_EQ(kind_of(claim_single_instance(folder, ":0", clock)), c.second);
    first = std::unexpected(std::string("ended"));
    if (serving.joinable()) serving.join();
    c.after(home.path());
    for (const int fd : held) ::close(fd);
    held.clear();
  }
}

// Each row is a first program that once made a later start hang or give up
// although it could have been answered.
TEST(SingleInstance, ALaterStartNeverHangsAndTellsBusyFromNotAnswering) {
  constexpr auto kPatience = 300ms;
  struct Case {
    const char* name;
    bool serving;
    // Connections of others, made before the later starts.
    std::function<std::vector<int>(const fs::path& folder)> others;
    int starts;
    const char* outcome;
  };
  const auto open = [](int count, std::string_view sent) {
    return [count, sent](const fs::path& folder) {
      std::vector<int> fds;
      for (int i = 0; i < count; ++i) {
        fds.push_back(raw_connection(folder));
        if (!sent.empty()) {
          EXPECT_EQ(::send(fds.back(), sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
        }
      }
      return fds;
    };
  };
  const Case cases[] = {
      {"a stopped first program: the 10th start too ends", false, open(0, ""), 10, "silent on :0"},
      {"one idle connection", true, open(1, ""), 3, "answered on :0"},
      {"a client that sent half its request", true, open(1, "sh"), 3, "answered on :0"},
      {"as many idle connections as the program talks with", true, open(kMaxWaitingStarts, ""), 1, "busy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    ManualClock clock;
    RunningInstance running(home.data_folder(), ":0", clock, c.serving);
    const std::vector<int> others = c.others(home.data_folder());
    // A program that answers gets time to on a loaded machine, yet less than
    // the 5 s it gives a client that keeps it waiting.
    const std::chrono::milliseconds patience = c.serving ? std::chrono::milliseconds(2s) : kPatience;
    for (int i = 0; i < c.starts; ++i) {
      const auto started = std::chrono::steady_clock::now();
      EXPECT_EQ(kind_of(claim_single_instance(home.data_folder(), ":0", clock, {.patience = patience})), c.outcome)
          << "start " << i + 1;
      // Generous: the point is that it ends, not how fast.
      EXPECT_LT(std::chrono::steady_clock::now() - started, patience + 10s) << "start " << i + 1;
    }
    for (const int fd : others) ::close(fd);
    if (c.serving) {
      // Once the others are gone it answers again.
      EXPECT_EQ(kind_of(claim_single_instance(home.data_folder(), ":0", clock, {.patience = 10s})), "answered on :0");
    }
  }
}

// Each row is a socket name someone else took before the program started;
// the lock alone decides which program runs, and a later start still
// reaches the one that does.
TEST(SingleInstance, ANameSomeoneElseTookNeverKeepsTheProgramFromStarting) {
  struct Case {
    const char* name;
    // Names the squatter takes, from the data folder with its lock file.
    std::function<std::string(const fs::path& folder)> taken;
    // Whether a program holds the lock without answering (a stopped one).
    bool lock_held;
    const char* first;
    const char* second;
  };
  // The name every start once used, which anyone could work out.
  const auto fixed_name = [](const fs::path& folder) {
    struct stat status{};
    EXPECT_EQ(::stat((folder / "instance.lock").c_str(), &status), 0);
    char name[96];
    std::snprintf(name, sizeof name, "quillora-instance-%u-%llx-%llx", static_cast<unsigned>(::getuid()),
                  static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino));
    return std::string(name);
  };
  // The name a program that has ended recorded, which anyone could see
  // while it ran.
  const auto recorded_name = [](const fs::path& folder) {
    // Of this test's process: runs of the suite side by side share the
    // abstract socket names.
    char token[33];
    std::snprintf(token, sizeof token, "%032x", static_cast<unsigned>(::getpid()));
    const std::string name = "quillora-instance-" + std::to_string(::getuid()) + "-" + token;
    std::ofstream(folder / "instance.lock") << "4242 :9\n" << name << "\n";
    return name;
  };
  const Case cases[] = {
      {"the name of old, from the lock file's inode", fixed_name, false, "first", "answered on :0"},
      {"the name a program that ended recorded", recorded_name, false, "first", "answered on :0"},
      // The later start never talks with the squatter, and never runs.
      {"the name recorded by a program that holds the lock and has not listened yet", recorded_name, true,
       "silent on :9", "silent on :9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    ManualClock clock;
    const fs::path folder = home.data_folder();
    ASSERT_TRUE(create_private_folder(folder));
    std::ofstream(folder / "instance.lock").flush();
    Squatter squatter(c.taken(folder));
    ASSERT_TRUE(squatter.took());
    const int holder = ::open((folder / "instance.lock").c_str(), O_RDWR | O_CLOEXEC);
    if (c.lock_held) {
      ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    }

    ManualRuntime runtime(clock);
    auto first = claim_single_instance(folder, ":0", clock, {.patience = 2s});
    EXPECT_EQ(kind_of(first), c.first) << (first ? "" : first.error());
    std::thread serving;
    if (first && std::holds_alternative<Guard>(*first)) {
      ASSERT_TRUE(std::get<Guard>(*first)->serve(runtime, [] {}));
      serving = std::thread(runtime.take_detached_thread(0));
    }
    EXPECT_EQ(kind_of(claim_single_instance(folder, ":0", clock, {.patience = 2s})), c.second);
    first = std::unexpected(std::string("ended"));
    if (serving.joinable()) serving.join();
    ::close(holder);
  }
}

TEST(SingleInstance, DisplayKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {":0", "0"},           {":0.0", "0"},        {"unix:0", "0"},           {"localhost:10.0", "10"},
      {"host:10", "host-10"}, {"a/b:1", "a_b-1"},
  };
  for (const auto& [display, key] : cases) EXPECT_EQ(display_key(display), key) << display;
}

}  // namespace
}  // namespace quillora::testing
