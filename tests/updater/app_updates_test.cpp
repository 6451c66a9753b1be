/*
 * Runs the update commands and the background check inside a whole test app, with a scripted
 * server supplying manifests and packages. The fixture registers an exit hook and starts the
 * updates, then the tests send commands or advance the manual clock. Manifest replies are used in
 * the order they were scripted, so the publish calls at the top of a test decide what its
 * successive checks see. Results are read back from the backend's events, log and restart count,
 * and from the program file on the server.
 */
#include "updater/app_updates.h"

#include <gtest/gtest.h>

#include "support/diag_capture.h"
#include "support/test_app.h"
#include "updater/update_server.h"

namespace quillora {
namespace {

using testing::kNewProgram;
using testing::kOldProgram;
using testing::UpdateServer;

class AppUpdates : public ::testing::Test {
 protected:
  AppUpdates() {
    // The hook writes to the same log as the backend's restart, which lets a test compare the
    // order of the two.
    t_.app.exit_hooks().add([this] { t_.backend.note("exit hook"); });
    start_app_updates(t_.app, AppUpdateOptions{server_.config(), server_.options(), {}});
  }

  CommandAnswer call(const std::string& name) {
    auto probe = t_.call(name);
    // The answer is read only after the queued work has run to its end.
    t_.runtime.run_until_idle();
    EXPECT_TRUE(probe.answered()) << name;
    // An unanswered command gives an empty answer, so the test fails on its expectations instead
    // of reading an empty optional.
    return probe.answer().value_or(CommandAnswer{});
  }

  // Declared before the app, so it is built first and destroyed last.
  UpdateServer server_;
  testing::TestApp t_;
};

TEST_F(AppUpdates, CheckAnswersAndBroadcastsTheRelease) {
  server_.publish("1.0.5", "แก้คำผิด");
  server_.publish("1.0.4");
  server_.answer_manifest(testing::body_reply("", 503));
  const std::string info = R"({"version":"1.0.5","current_version":"1.0.4","notes":"แก้คำผิด"})";
  const auto answer = call("check_for_update");
  EXPECT_EQ(answer.kind, CommandAnswer::Kind::Value);
  EXPECT_EQ(answer.text, info);
  const auto events = t_.backend.events_named("update-available");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].target, std::nullopt);
  EXPECT_EQ(events[0].payload_json(), info);

  // The second reply offers 1.0.4, the running version, which is not newer, so the answer is JSON
  // null. The third reply is the 503.
  EXPECT_EQ(call("check_for_update").text, "null");
  const auto failed = call("check_for_update");
  EXPECT_EQ(failed.kind, CommandAnswer::Kind::Error);
  EXPECT_EQ(failed.text, "the release manifest request failed with status: 503 Service Unavailable");
}

TEST_F(AppUpdates, InstallRestartsThroughTheExitHandling) {
  server_.publish("1.0.5");
  server_.serve_package(kNewProgram);
  call("check_for_update");
  call("install_update");
  EXPECT_EQ(server_.program(), kNewProgram);
  EXPECT_EQ(t_.backend.restarts(), 1);
  const auto log = t_.backend.log();
  const auto hook = std::find(log.begin(), log.end(), "exit hook");
  ASSERT_NE(hook, log.end());
  // The search starts at the hook's entry, so a restart logged before it would not be found.
  EXPECT_NE(std::find(hook, log.end(), "restart"), log.end());
  EXPECT_EQ(t_.backend.events_named("update-progress").back().payload_json(), "100");
}

TEST_F(AppUpdates, FailedInstallAnswersTheErrorAndKeepsRunning) {
  const auto nothing = call("install_update");
  EXPECT_EQ(nothing.kind, CommandAnswer::Kind::Error);
  EXPECT_EQ(nothing.text, "ไม่พบอัปเดตที่รอติดตั้ง");

  server_.publish("1.0.5");
  call("check_for_update");
  const auto missing = call("install_update");
  EXPECT_EQ(missing.text, "อัปเดตไม่สำเร็จ: `Download request failed with status: 404 Not Found`");
  EXPECT_EQ(server_.program(), kOldProgram);
  EXPECT_EQ(t_.backend.restarts(), 0);
  // An empty log shows that a failed install ran neither the exit hook nor the restart.
  EXPECT_EQ(t_.backend.log(), std::vector<std::string>{});
}

TEST_F(AppUpdates, BackgroundCheckRunsOnTheAppRuntime) {
  testing::DiagCapture diag;
  server_.publish("1.0.5");
  server_.answer_manifest(testing::body_reply("", 500));
  server_.publish("1.0.6");
  t_.clock.advance(std::chrono::seconds(19));
  t_.runtime.run_until_idle();
  EXPECT_TRUE(t_.backend.events_named("update-available").empty());
  t_.clock.advance(std::chrono::seconds(1));
  t_.runtime.run_until_idle();
  EXPECT_EQ(t_.backend.events_named("update-available").size(), 1u);

  // 21,600 seconds are six hours. The second check meets the 500 and announces nothing, the third
  // finds 1.0.6, which makes two events in all.
  t_.clock.advance(std::chrono::seconds(21'600));
  t_.runtime.run_until_idle();
  t_.clock.advance(std::chrono::seconds(21'600));
  t_.runtime.run_until_idle();
  const auto events = t_.backend.events_named("update-available");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].payload["version"], "1.0.6");
  EXPECT_TRUE(diag.lines().empty());
}

}  // namespace
}  // namespace quillora
