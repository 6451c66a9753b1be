#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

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

// A connection of our own to the running program's socket, which sends what
// a test says and never reads.
int raw_connection(const fs::path& folder) {
  struct stat status{};
  EXPECT_EQ(::stat((folder / "instance.lock").c_str(), &status), 0);
  char name[96];
  const int length =
      std::snprintf(name, sizeof name, "quillora-instance-%u-%llx-%llx", static_cast<unsigned>(::getuid()),
                    static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name, static_cast<std::size_t>(length));
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const auto size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + static_cast<std::size_t>(length));
  EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), size), 0) << std::strerror(errno);
  return fd;
}

std::string kind_of(const std::expected<InstanceClaim, std::string>& claim) {
  if (!claim) return "error";
  if (std::holds_alternative<Guard>(*claim)) return "first";
  if (std::holds_alternative<AnsweredByRunningInstance>(*claim)) {
    return "answered on " + std::get<AnsweredByRunningInstance>(*claim).display;
  }
  if (std::holds_alternative<RunningInstanceBusy>(*claim)) return "busy";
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
  };
  const auto data_folder_of = [](const fs::path& home) {
    return home / ".local" / "share" / "com.dunmarrow.app";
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

TEST(SingleInstance, DisplayKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {":0", "0"},           {":0.0", "0"},        {"unix:0", "0"},           {"localhost:10.0", "10"},
      {"host:10", "host-10"}, {"a/b:1", "a_b-1"},
  };
  for (const auto& [display, key] : cases) EXPECT_EQ(display_key(display), key) << display;
}

}  // namespace
}  // namespace quillora::testing
