#include "app/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "support/temp_home.h"

namespace quillora::testing {
namespace {

using Guard = std::unique_ptr<InstanceGuard>;

// The first start's side, answering on a thread of its own.
class RunningInstance {
 public:
  RunningInstance(const std::filesystem::path& folder, std::string_view display, ManualClock& clock)
      : runtime_(clock) {
    auto claim = claim_single_instance(folder, display, clock);
    EXPECT_TRUE(claim && std::holds_alternative<Guard>(*claim)) << "the first start holds the display";
    if (!claim || !std::holds_alternative<Guard>(*claim)) return;
    guard_ = std::move(std::get<Guard>(*claim));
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

TEST(SingleInstance, ALaterStartOnTheSameDisplayIsAnsweredByTheRunningOne) {
  TempHome home;
  ManualClock clock;
  const auto folder = home.data_folder();
  auto running = std::make_unique<RunningInstance>(folder, ":5", clock);

  // The same display however it is written; each later start shows the main window.
  for (const char* display : {":5", ":5.0", "unix:5"}) {
    SCOPED_TRACE(display);
    auto later = claim_single_instance(folder, display, clock);
    ASSERT_TRUE(later) << later.error();
    EXPECT_TRUE(std::holds_alternative<AnsweredByRunningInstance>(*later));
  }
  EXPECT_EQ(running->shown(), 3);

  // Another display is another instance.
  {
    auto other = claim_single_instance(folder, ":6", clock);
    ASSERT_TRUE(other);
    EXPECT_TRUE(std::holds_alternative<Guard>(*other));
  }

  // Once the running one has ended, its files left behind do not stop the next start.
  running->end();
  ASSERT_TRUE(std::filesystem::exists(folder / "instance-5.socket"));
  RunningInstance next(folder, ":5", clock);
  auto later = claim_single_instance(folder, ":5", clock);
  ASSERT_TRUE(later);
  EXPECT_TRUE(std::holds_alternative<AnsweredByRunningInstance>(*later));
  EXPECT_EQ(next.shown(), 1);
}

TEST(SingleInstance, DisplayKeys) {
  const std::pair<const char*, const char*> cases[] = {
      {":0", "0"},           {":0.0", "0"},        {"unix:0", "0"},           {"localhost:10.0", "10"},
      {"host:10", "host-10"}, {"a/b:1", "a_b-1"},
  };
  for (const auto& [display, key] : cases) EXPECT_EQ(display_key(display), key) << display;
}

TEST(SingleInstance, AFolderThatCannotBeMadeIsAnError) {
  TempHome home;
  ManualClock clock;
  const auto parent = home.data_folder().parent_path();
  std::filesystem::create_directories(parent.parent_path());
  { std::ofstream(parent) << "a file"; }
  EXPECT_FALSE(claim_single_instance(home.data_folder(), ":0", clock));
}

}  // namespace
}  // namespace quillora::testing
