/*
 * Exercises checking, installing and the background task directly, without an app around them. A
 * recording host stands between the code and the scripted server: a check stores its update in the
 * host's pending slot and emits an event, and an install takes the update from that slot, so a
 * check has to come first. The tests then compare the emitted payloads, the restart count, the
 * server's request list and the program file.
 */
#include "updater/update_commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/files.h"
#include "support/diag_capture.h"
#include "updater/update_server.h"

namespace quillora {
namespace {

using testing::kNewProgram;
using testing::kOldProgram;
using testing::kPackagePath;
using testing::UpdateServer;

// An update host that notes events and counts restarts instead of carrying them out. It keeps only
// a reference to the server, which must therefore outlive it.
class RecordingHost final : public UpdateHost {
 public:
  explicit RecordingHost(const UpdateServer& server) : server_(server) {}

  std::expected<Updater, std::string> updater() override { return server_.updater(); }
  PendingUpdate& pending_update() override { return pending_; }
  void emit_to_all(std::string_view event, const Json& payload) override {
    // Payloads are stored as compact JSON text, so tests can compare them with plain strings.
    events.emplace_back(std::string(event), dump_compact(payload));
  }
  void restart() override { ++restarts; }

  // Returns the payloads of one event in the order they were emitted.
  std::vector<std::string> payloads(std::string_view event) const {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events) {
      if (name == event) out.push_back(payload);
    }
    return out;
  }

  std::vector<std::pair<std::string, std::string>> events;
  int restarts = 0;

 private:
  const UpdateServer& server_;
  // Lives as long as the host, which is how an update found by one call is still there for a later
  // install.
  PendingUpdate pending_;
};

class UpdateCommands : public ::testing::Test {
 protected:
  UpdateServer server_;
  // Must follow server_, since its initializer binds to that member.
  RecordingHost host_{server_};
};

// Makes a folder unwritable for the calling thread while it lives: an
// ordinary user through its mode; root, whom modes do not stop, through a
// read-only bind mount in a mount namespace of this thread alone, which
// nothing else sees and which ends with the object.
class ReadOnlyFolder {
 public:
  // Does not throw on failure; the caller has to look at failure() before relying on the folder
  // being read-only.
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    if (::geteuid() != 0) {
      if (::chmod(folder_.c_str(), 0555) != 0) failure_ = "chmod: " + system_error_text(errno);
      // Mode 0555 takes away write permission, which an ordinary user meets as EACCES.
      expected_errno_ = EACCES;
      return;
    }
    // Root meets the read-only mount instead, which fails with EROFS.
    expected_errno_ = EROFS;
    // Opened before unshare, because afterwards this path would name the new namespace and there
    // would be no way back to the old one.
    own_namespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
    // The order matters. After unshare, the mounts are made private so that nothing spreads to the
    // original namespace. The folder is then bound onto itself to become a mount point of its own,
    // and only the remount makes it read-only, since a first bind ignores that flag.
    if (own_namespace_ < 0 || ::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
      // The chain stops at the first failing call, so errno still belongs to that step.
      failure_ = "a read-only bind mount: " + system_error_text(errno);
    }
  }
  // Has to run on the thread that built the object, as setns moves only the calling thread back.
  // The folder becomes writable again before its owner cleans it up.
  ~ReadOnlyFolder() {
    if (::geteuid() != 0) {
      ::chmod(folder_.c_str(), 0700);
    } else if (own_namespace_ >= 0) {
      ::setns(own_namespace_, CLONE_NEWNS);
      ::close(own_namespace_);
    }
  }
  // A copy would restore the folder early and close the same descriptor twice.
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // Why the folder could not be made read-only; none when it is.
  const std::optional<std::string>& failure() const { return failure_; }
  // What a write into it fails with.
  int expected_errno() const { return expected_errno_; }

 private:
  std::filesystem::path folder_;
  // Stays -1 for an ordinary user, who has no namespace to return to.
  int own_namespace_ = -1;
  int expected_errno_ = 0;
  std::optional<std::string> failure_;
};

TEST_F(UpdateCommands, CheckAnnouncesANewerReleaseEveryTime) {
  server_.publish("1.0.5", "แก้คำผิด");
  // Published twice because each of the two checks in the loop uses up one reply; the third check
  // then sees 1.0.6.
  server_.publish("1.0.5", "แก้คำผิด");
  server_.publish("1.0.6");
  for (int i = 0; i < 2; ++i) {
    const auto info = check_and_announce_update(host_);
    // There are two levels to test: the check succeeded, and it found an update.
    ASSERT_TRUE(info && *info);
    EXPECT_EQ(dump_compact(to_json(**info)), R"({"version":"1.0.5","current_version":"1.0.4","notes":"แก้คำผิด"})");
  }
  EXPECT_EQ(host_.payloads("update-available"),
            std::vector<std::string>(2, R"({"version":"1.0.5","current_version":"1.0.4","notes":"แก้คำผิด"})"));

  check_and_announce_update(host_);
  EXPECT_EQ(host_.payloads("update-available").back(), R"({"version":"1.0.6","current_version":"1.0.4","notes":null})");
}

TEST_F(UpdateCommands, NothingNewerDiscardsTheKeptUpdate) {
  server_.publish("1.0.5");
  server_.publish("1.0.4");
  ASSERT_TRUE(*check_and_announce_update(host_));
  const auto info = check_and_announce_update(host_);
  // Finding nothing newer is a success with an empty result, not an error.
  ASSERT_TRUE(info);
  EXPECT_FALSE(*info);
  EXPECT_EQ(host_.events.size(), 1u);
  // The second check cleared the slot that the first had filled, so there is nothing to install.
  EXPECT_EQ(install_update(host_).error(), "ไม่พบอัปเดตที่รอติดตั้ง");
}

TEST_F(UpdateCommands, FailedCheckKeepsThePendingUpdate) {
  server_.publish("1.0.5");
  server_.answer_manifest(testing::body_reply("", 500));
  ASSERT_TRUE(*check_and_announce_update(host_));
  // A failed check says nothing about which releases exist, so it leaves the slot as it was.
  EXPECT_EQ(check_and_announce_update(host_).error(),
            "the release manifest request failed with status: 500 Internal Server Error");
  EXPECT_EQ(host_.events.size(), 1u);

  server_.serve_package(kNewProgram);
  // Installs the 1.0.5 found by the first check.
  ASSERT_TRUE(install_update(host_));
  EXPECT_EQ(server_.program(), kNewProgram);
}

TEST_F(UpdateCommands, InstallReportsProgressThenRestarts) {
  // Without a length the total is unknown and no percentage can be worked out, so the second round
  // expects no progress events.
  for (const bool with_length : {true, false}) {
    UpdateServer server;
    RecordingHost host(server);
    server.publish("1.0.5");
    server.serve_package(kNewProgram, with_length);
    ASSERT_TRUE(*check_and_announce_update(host));
    const auto installed = install_update(host);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(host.restarts, 1);
    EXPECT_EQ(server.program(), kNewProgram);

    const auto progress = host.payloads("update-progress");
    if (with_length) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), "100");
      // Converted to numbers because as text "100" would sort before "30". Equal neighbours are
      // allowed, as a small piece may not reach the next whole percent.
      for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_LE(std::stoi(progress[i - 1]), std::stoi(progress[i]));
    } else {
      EXPECT_TRUE(progress.empty());
    }
  }
}

TEST_F(UpdateCommands, RefusedInstallsLeaveTheProgramAndDoNotRestart) {
  enum class Fault { TamperedPackage, OtherKey, EditedComment, OlderRelease, NotFound, PlainHttp };
  const std::pair<Fault, std::string> cases[] = {
      {Fault::TamperedPackage, "the package's signature does not match"},
      {Fault::OtherKey, "the package was signed by a different key than the configured one"},
      {Fault::EditedComment, "the signature's trusted comment does not match"},
      // Correctly signed, but as an older release announced under a newer version.
      {Fault::OlderRelease, "the package is signed as \"quillora 0.9.0\", not as quillora 1.0.5"},
      {Fault::NotFound, "`Download request failed with status: 404 Not Found`"},
      {Fault::PlainHttp, "the update address must use https: http://localhost:{port}/packages/quillora-1.0.5"},
  };
  // Each fault gets a new server and host, so no pending update or program file carries over.
  for (const auto& [fault, service_error] : cases) {
    UpdateServer server;
    RecordingHost host(server);
    std::optional<std::string> signature;
    std::optional<std::string> url;
    std::string package = kNewProgram;
    switch (fault) {
      case Fault::TamperedPackage:
        package += " tampered";
        break;
      case Fault::OtherKey:
        // This signature is valid in itself, but made with a key that the server's configuration
        // does not hold.
        signature = testing::MinisignKeyPair().sign(kNewProgram);
        break;
      case Fault::EditedComment: {
        auto edited = testing::decode_base64(server.keys.sign(kNewProgram));
        // The leading newline keeps the search from matching inside "untrusted comment: " on the
        // first line. The searched text is 18 characters long, so the insertion lands right after
        // it, at the start of the comment.
        edited.insert(edited.find("\ntrusted comment: ") + 18, "edited ");
        signature = testing::encode_base64(edited);
        break;
      }
      case Fault::OlderRelease:
        // Package and signature agree here; only the version in the signed comment differs from
        // the announced one.
        signature = server.keys.sign(kNewProgram, testing::MinisignKeyPair::Form::Prehashed, "quillora 0.9.0");
        break;
      case Fault::NotFound:
        break;
      case Fault::PlainHttp:
        url = "http://localhost:" + std::to_string(server.http.port()) + kPackagePath;
        break;
    }
    server.publish("1.0.5", std::nullopt, signature, url);
    // With no package served, the download meets a 404.
    if (fault != Fault::NotFound) server.serve_package(package);
    // The check succeeds for every fault, because these faults come to light only during the
    // install.
    ASSERT_TRUE(*check_and_announce_update(host));

    std::string expected = "อัปเดตไม่สำเร็จ: " + service_error;
    // The port is known only at run time, so the 6 characters of the placeholder are replaced
    // here.
    if (const auto at = expected.find("{port}"); at != std::string::npos) {
      expected.replace(at, 6, std::to_string(server.http.port()));
    }
    EXPECT_EQ(install_update(host).error(), expected);
    EXPECT_EQ(host.restarts, 0);
    EXPECT_EQ(server.program(), kOldProgram);
    EXPECT_EQ(server.stray_files(), 0u);
    // The failed install used up the pending update.
    EXPECT_EQ(install_update(host).error(), "ไม่พบอัปเดตที่รอติดตั้ง");
  }
}

TEST_F(UpdateCommands, AProgramFolderThatCannotBeWrittenIsNamedBeforeTheDownload) {
  server_.publish("1.0.5");
  server_.serve_package(kNewProgram);
  ASSERT_TRUE(*check_and_announce_update(host_));
  const auto folder = server_.options().executable.parent_path();
  // Made after the check, so that only the install meets the read-only folder.
  const ReadOnlyFolder read_only(folder);
  // Some environments, such as containers without mount rights, do not allow the setup, and then
  // the test has nothing to show.
  if (read_only.failure()) GTEST_SKIP() << "cannot make a read-only folder here: " << *read_only.failure();
  // The check has already made a request, so the count is compared with this value and not with
  // zero.
  const auto requests_before = server_.http.requests().size();

  EXPECT_EQ(install_update(host_).error(),
            "อัปเดตไม่สำเร็จ: เขียนลงโฟลเดอร์ของโปรแกรม " + folder.string() + " ไม่ได้ (" +
                system_error_text(read_only.expected_errno()) +
                ") จึงติดตั้งรุ่นใหม่ไม่ได้: ติดตั้ง Quillora ไว้ในโฟลเดอร์ที่คุณเขียนได้ เช่น ~/.local "
                "แล้วอัปเดตอีกครั้ง");
  EXPECT_EQ(server_.http.requests().size(), requests_before) << "nothing is downloaded";
  EXPECT_EQ(host_.restarts, 0);
  EXPECT_TRUE(host_.payloads("update-progress").empty());
  EXPECT_EQ(server_.program(), kOldProgram);
}

TEST_F(UpdateCommands, InstallWithoutACheckFails) {
  EXPECT_EQ(install_update(host_).error(), "ไม่พบอัปเดตที่รอติดตั้ง");
  // The empty slot is noticed before any request goes out.
  EXPECT_TRUE(server_.http.requests().empty());
}

TEST_F(UpdateCommands, BackgroundChecksAt20SecondsThenEverySixHours) {
  // Declared before the runtime, which is built on it and must be destroyed first.
  ManualClock clock;
  ManualRuntime runtime(clock);
  testing::DiagCapture diag;
  const auto manifest_requests = [&] { return server_.http.requests().size(); };
  // Both steps are needed: moving the clock makes timers due, and running the runtime carries out
  // the work they release.
  const auto advance = [&](std::chrono::seconds by) {
    clock.advance(by);
    runtime.run_until_idle();
  };

  start_updater_check_task(runtime, host_);
  // Stopping one second short shows that the first check does not come early.
  advance(std::chrono::seconds(19));
  EXPECT_EQ(manifest_requests(), 0u);

  // The server is down for the first check (the unscripted manifest is a 404).
  advance(std::chrono::seconds(1));
  EXPECT_EQ(manifest_requests(), 1u);
  EXPECT_TRUE(host_.events.empty());

  // Published once, yet both later checks find it: the last scripted reply stays in use.
  server_.publish("1.0.5");
  // 21,599 + 1 seconds make six hours, counted from the first check. That check failed, and the
  // schedule goes on regardless.
  advance(std::chrono::seconds(21'599));
  EXPECT_EQ(manifest_requests(), 1u);
  advance(std::chrono::seconds(1));
  EXPECT_EQ(manifest_requests(), 2u);
  EXPECT_EQ(host_.payloads("update-available").size(), 1u);

  advance(std::chrono::seconds(21'600));
  EXPECT_EQ(manifest_requests(), 3u);
  // The same release is announced again, since an earlier announcement does not silence later
  // ones.
  EXPECT_EQ(host_.payloads("update-available").size(), 2u);
  EXPECT_TRUE(diag.lines().empty());
  // Waiting holds no worker: only the next timer is pending.
  EXPECT_EQ(runtime.queued(), 0u);
  // A single timer after three checks shows that the task sets one new wait at a time and does not
  // pile them up.
  EXPECT_EQ(clock.pending_timers(), 1u);
}

}  // namespace
}  // namespace quillora
